/*
 * Checks which command lines parseLaunchArguments() turns into a launch request and which it
 * refuses with a LaunchArgumentError. Both table tests go through parse(), which builds the
 * argument array from the flags alone.
 */
#include "platform/ui/launch_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::ui::LaunchArgumentError;
using platform::ui::LaunchRequest;
using platform::ui::NSUserActivity;
using platform::ui::parseLaunchArguments;

LaunchRequest parse(std::vector<const char*> flags) {
  // Stands in for the program name in argv[0], so {"--url", "x:y"} is passed as three arguments.
  // The array has no closing null pointer, so the count alone marks its end.
  flags.insert(flags.begin(), "application");
  return parseLaunchArguments(static_cast<int>(flags.size()), flags.data());
}

struct Accepted {
  std::vector<const char*> flags;
  std::optional<std::string> url;
  std::optional<NSUserActivity> userActivity;
};

class LaunchArgumentsAcceptedTest : public testing::TestWithParam<Accepted> {};

TEST_P(LaunchArgumentsAcceptedTest, GivesTheURLAndTheActivityAsked) {
  const LaunchRequest request = parse(GetParam().flags);
  EXPECT_EQ(request.url, GetParam().url);
  EXPECT_EQ(request.userActivity, GetParam().userActivity);
}

// The last row shows that order does not matter: the page URL joins the activity although --url
// stands between them.
INSTANTIATE_TEST_SUITE_P(
    Flags, LaunchArgumentsAcceptedTest,
    testing::Values(Accepted{{}, std::nullopt, std::nullopt},
                    Accepted{{"--url", "tcp://127.0.0.1:7"}, "tcp://127.0.0.1:7", std::nullopt},
                    Accepted{{"--activity-type", "com.example.reading"},
                             std::nullopt,
                             NSUserActivity{"com.example.reading", std::nullopt}},
                    Accepted{
                        {"--webpage-url", "https://example.org/a", "--activity-type",
                         "NSUserActivityTypeBrowsingWeb"},
                        std::nullopt,
                        NSUserActivity{"NSUserActivityTypeBrowsingWeb", "https://example.org/a"}},
                    Accepted{{"--activity-type", "T", "--url", "x:y", "--webpage-url", "https://w"},
                             "x:y",
                             NSUserActivity{"T", "https://w"}}));

struct Refused {
  std::vector<const char*> flags;
  std::string message;
};

class LaunchArgumentsRefusedTest : public testing::TestWithParam<Refused> {};

TEST_P(LaunchArgumentsRefusedTest, NamesTheFault) {
  try {
    parse(GetParam().flags);
    // Reached when nothing is thrown. An exception of another type leaves the handler below unused
    // and fails the test too.
    FAIL() << "accepted";
  } catch (const LaunchArgumentError& error) {
    EXPECT_EQ(error.what(), GetParam().message);
  }
}

// A value without a flag counts as an unknown argument. A missing value and an empty one give the
// same message, and a page URL is refused when there is no activity to attach it to.
INSTANTIATE_TEST_SUITE_P(
    Flags, LaunchArgumentsRefusedTest,
    testing::Values(Refused{{"--verbose"}, "unknown argument \"--verbose\""},
                    Refused{{"tcp://127.0.0.1:7"}, "unknown argument \"tcp://127.0.0.1:7\""},
                    Refused{{"--url"}, "--url needs a value"},
                    Refused{{"--url", ""}, "--url needs a value"},
                    Refused{{"--url", "a", "--url", "b"}, "--url is given twice"},
                    Refused{{"--webpage-url", "https://w"},
                            "--webpage-url needs --activity-type"}));

}  // namespace
