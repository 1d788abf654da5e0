/*
 * Compares the JSON text that launchOptionsJson() writes with the exact text expected, so key
 * order and spacing count as well.
 */
#include "platform/runtime/factory/root_launch_options.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::runtime::launchOptionsJson;
using platform::runtime::RootLaunchOptions;
using platform::ui::NSUserActivity;

struct Case {
  const char* name;
  RootLaunchOptions options;
  std::string json;
};

class LaunchOptionsJsonTest : public testing::TestWithParam<Case> {};

TEST_P(LaunchOptionsJsonTest, WritesOnlyWhatIsPresent) {
  EXPECT_EQ(launchOptionsJson(GetParam().options), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Options, LaunchOptionsJsonTest,
    testing::Values(
        Case{"Nothing", {}, "{}"},
        Case{"Url", {"tcp://127.0.0.1:7", std::nullopt}, R"({"url":"tcp://127.0.0.1:7"})"},
        Case{"ActivityWithoutPage",
             {std::nullopt, NSUserActivity{"T", std::nullopt}},
             R"({"userActivity":{"activityType":"T"}})"},
        Case{
            "Both",
            {"a:b", NSUserActivity{"NSUserActivityTypeBrowsingWeb", "https://w/"}},
            R"({"url":"a:b","userActivity":{"activityType":"NSUserActivityTypeBrowsingWeb","webpageURL":"https://w/"}})"},
        Case{"Escapes",
             {std::string("q\"b\\n\n\x01\xc3\xa9"), std::nullopt},
             "{\"url\":\"q\\\"b\\\\n\\u000a\\u0001\xc3\xa9\"}"},
        Case{"NotUtf8",
             {std::string("tcp://h\xff:1/\xc3"),
              NSUserActivity{"T\x80", std::string("https://w/\xe0\x80")}},
             "{\"url\":\"tcp://h\xef\xbf\xbd:1/\xef\xbf\xbd\",\"userActivity\":{\"activityType\":"
             "\"T\xef\xbf\xbd\",\"webpageURL\":\"https://w/\xef\xbf\xbd\xef\xbf\xbd\"}}"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
