#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/ui/user_activity.h"

namespace platform::ui {

// What the command line asks the application to open:
//   --url URL                 open the URL
//   --activity-type TYPE      continue a user activity of that type
//   --webpage-url URL         the activity's web page (needs --activity-type)
// Each flag may appear once; the URL and the activity may be combined.
struct LaunchRequest {
  std::optional<std::string> url;
  std::optional<NSUserActivity> userActivity;
};

class LaunchArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Reads the flags after the program name; throws LaunchArgumentError for an
// unknown flag, a flag without a value or a repeated flag.
LaunchRequest parseLaunchArguments(int argc, const char* const argv[]);

}  // namespace platform::ui
