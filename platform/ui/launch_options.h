#pragma once

#include <any>
#include <map>
#include <string>

namespace platform::ui {

// The options an application is launched with, keyed by launch-option name;
// the values are of any kind.
using LaunchOptions = std::map<std::string, std::any>;

}  // namespace platform::ui
