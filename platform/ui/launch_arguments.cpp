/*
 * Turns command line flags into a LaunchRequest in two passes: the first collects flag and value
 * pairs and rejects malformed input, the second builds the URL and the activity from them,
 * whatever their order was.
 */
#include "platform/ui/launch_arguments.h"

#include <map>
#include <string_view>

namespace platform::ui {

LaunchRequest parseLaunchArguments(int argc, const char* const argv[]) {
  static constexpr std::string_view flags[] = {"--url", "--activity-type", "--webpage-url"};
  std::map<std::string_view, std::string> values;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    bool known = false;
    for (const std::string_view candidate : flags) known = known || flag == candidate;
    if (!known) throw LaunchArgumentError("unknown argument \"" + std::string(flag) + "\"");
    // An empty value counts as missing, so a stored value is never empty.
    if (i + 1 == argc || std::string_view(argv[i + 1]).empty()) {
      throw LaunchArgumentError(std::string(flag) + " needs a value");
    }
    // Advancing i consumes the value, so the loop goes on at the next flag. A repeated key makes
    // emplace report false.
    if (!values.emplace(flag, argv[++i]).second) {
      throw LaunchArgumentError(std::string(flag) + " is given twice");
    }
  }

  LaunchRequest request;
  if (const auto url = values.find("--url"); url != values.end()) request.url = url->second;
  const auto type = values.find("--activity-type");
  const auto webpage = values.find("--webpage-url");
  if (type != values.end()) {
    // The web page lives inside the activity, which can't exist without a type.
    request.userActivity = NSUserActivity{type->second, std::nullopt};
    if (webpage != values.end()) request.userActivity->webpageURL = webpage->second;
  } else if (webpage != values.end()) {
    throw LaunchArgumentError("--webpage-url needs --activity-type");
  }
  return request;
}

}  // namespace platform::ui
