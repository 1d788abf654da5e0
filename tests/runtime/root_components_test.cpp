/*
 * Starts registered root components and checks what they are given and when their code runs.
 * Properties and launch options go in as optional JSON texts through the harness's start, and the
 * component's reports or the runtime's failure message come back through the log.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/runtime/runtime_harness.h"

namespace runtime_test {
namespace {

// Echoes both arguments as one JSON object. JSON.stringify leaves out undefined members but writes
// null ones, so the output also shows that a missing argument arrives as null.
constexpr const char* echoingApp = R"js(
  AppRegistry.registerComponent('main', () => function App(properties, launchOptions) {
    report(JSON.stringify({properties, launchOptions}));
  });
)js";

TEST(RootComponents, GetTheirInitialPropertiesAndLaunchOptionsParsedOrNull) {
  struct Case {
    std::optional<std::string> properties;
    std::optional<std::string> launchOptions;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"title":"hi","n":[1,2]})", R"({"url":"app://x"})",
       R"({"properties":{"title":"hi","n":[1,2]},"launchOptions":{"url":"app://x"}})"},
      {std::nullopt, std::nullopt, R"({"properties":null,"launchOptions":null})"},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh harness, since the log only grows and at(0) would otherwise still be
    // the first case's report.
    RuntimeHarness harness;
    harness.load(echoingApp);
    harness.start("main", c.properties, c.launchOptions);
    ASSERT_TRUE(harness.log->waitForReports(1));
    EXPECT_EQ(harness.log->reportTexts().at(0), c.expected);
    EXPECT_TRUE(harness.log->failures().empty());
  }
}

TEST(RootComponents, PropertiesThatAreNotJsonFailTheStart) {
  RuntimeHarness harness;
  harness.load(echoingApp);
  // Keeps what the failing start writes to stderr out of the test output; the captured text is
  // dropped.
  CapturedOutput errors(2);
  harness.start("main", "{not json", std::nullopt);
  ASSERT_TRUE(harness.log->waitForFailure());
  errors.stop();
  EXPECT_NE(harness.log->failures().at(0).find("not JSON"), std::string::npos);
  EXPECT_TRUE(harness.log->reports().empty());
}

TEST(RootComponents, TheProviderIsCalledForTheComponentToStart) {
  RuntimeHarness harness;
  harness.load(R"js(
    AppRegistry.registerComponent('main', () => {
      report('provider');
      return () => report('main');
    });
    AppRegistry.registerComponent('second', () => () => report('second'));
  )js");
  harness.start("second");
  ASSERT_TRUE(harness.log->waitForReports(1));
  harness.start("main");
  ASSERT_TRUE(harness.log->waitForReports(3));
  // "provider" comes after "second", so neither registering main nor starting another component
  // calls main's provider.
  EXPECT_EQ(harness.log->reportTexts(), (std::vector<std::string>{"second", "provider", "main"}));
}

}  // namespace
}  // namespace runtime_test
