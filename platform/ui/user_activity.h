#pragma once

#include <optional>
#include <string>

namespace platform::ui {

// The activity type of a web page that the application was asked to show.
inline constexpr char NSUserActivityTypeBrowsingWeb[] = "NSUserActivityTypeBrowsingWeb";

// Something the user was doing that the application is asked to continue.
struct NSUserActivity {
  std::string activityType;
  std::optional<std::string> webpageURL;

  bool operator==(const NSUserActivity&) const = default;
};

}  // namespace platform::ui
