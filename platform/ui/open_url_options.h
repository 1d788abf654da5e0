#pragma once

#include <any>
#include <map>
#include <string>

namespace platform::ui {

// Options that come with a URL to open, keyed by option name.
using UIApplicationOpenURLOptions = std::map<std::string, std::any>;

}  // namespace platform::ui
