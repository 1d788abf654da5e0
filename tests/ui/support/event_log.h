#pragma once

#include <string>
#include <vector>

namespace ui_test_support {

// What the test doubles saw, in the order they saw it, main thread only.
using EventLog = std::vector<std::string>;

}  // namespace ui_test_support
