#pragma once

#include <optional>
#include <string>

#include "platform/ui/user_activity.h"

namespace platform::runtime {

// How the application was opened, as a root component is told: the URL and
// the user activity, each only where there is one.
struct RootLaunchOptions {
  std::optional<std::string> url;
  std::optional<ui::NSUserActivity> userActivity;
};

// The options as the bundle receives them, a JSON object with "url" and
// "userActivity" ({"activityType", "webpageURL"}), each member only where
// present. Texts that are not UTF-8 have U+FFFD in place of each ill-formed
// sequence.
std::string launchOptionsJson(const RootLaunchOptions& options);

}  // namespace platform::runtime
