#include <gtest/gtest.h>

#include <string>

#include "tests/runtime/runtime_harness.h"

namespace runtime_test {
namespace {

// TestReporter.report runs on the JavaScript thread, as onIdle does, so the
// idle count it records is exact at that point of the bundle's run.

TEST(Idle, IsReportedOnceWhenNothingIsLeftToRun) {
  RuntimeHarness harness;
  harness.load(R"js(
    AppRegistry.registerComponent('main', () => () => setTimeout(() => report('timer'), 5));
    AppRegistry.registerComponent('probe', () => () => report('probe'));
  )js");
  harness.start();
  ASSERT_TRUE(harness.log->waitForIdle());
  // Running JavaScript again and draining again does not report idle again.
  harness.start("probe");
  ASSERT_TRUE(harness.log->waitForReports(2));
  harness.destroyRuntime();
  const auto reports = harness.log->reports();
  EXPECT_EQ(reports.at(0).text, "timer");
  EXPECT_EQ(reports.at(0).idleCountWhenReported, 0);
  EXPECT_EQ(reports.at(1).idleCountWhenReported, 1);
  EXPECT_EQ(harness.log->idleCount(), 1);
}

// The loop checks for idle after the task in progress even while the runtime
// is being destroyed, so destroying it right after the root component has
// reported shows whether that check found the runtime idle.
TEST(Idle, IsNotReportedWhileSomethingCanStillRunJavaScript) {
  struct Case {
    std::string what;
    std::string code;
    int idleCount;
  };
  const Case cases[] = {
      {"nothing", "", 1},
      {"an unsettled native promise", "Fake.hold();", 0},
      {"a listener", "Fake.addListener('onPing', () => {});", 0},
      {"a timer", "setTimeout(() => {}, 60000);", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RuntimeHarness harness;
    harness.load("AppRegistry.registerComponent('main', () => () => { " + c.code +
                 " report('started'); });");
    harness.start();
    ASSERT_TRUE(harness.log->waitForReports(1));
    harness.destroyRuntime();
    EXPECT_EQ(harness.log->idleCount(), c.idleCount);
  }
}

TEST(Idle, IsReportedOnceTheLastNativePromiseHasSettled) {
  RuntimeHarness harness;
  harness.load(R"js(
    AppRegistry.registerComponent('main', () => () => {
      Fake.hold().then((value) => report('settled ' + value));
      report('holding');
    });
  )js");
  harness.start();
  ASSERT_TRUE(harness.log->waitForReports(1));
  ASSERT_EQ(harness.backend->keptCount(), 1u);
  harness.backend->resolveKept(7);
  ASSERT_TRUE(harness.log->waitForIdle());
  const auto reports = harness.log->reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].text, "settled 7");
  EXPECT_EQ(reports[1].idleCountWhenReported, 0);
}

TEST(Idle, IsReportedOnceTheLastListenerIsRemoved) {
  RuntimeHarness harness;
  harness.load(R"js(
    AppRegistry.registerComponent('main', () => () => {
      const subscription = Fake.addListener('onPong', (event) => {
        subscription.remove();
        report('event ' + event.id);
      });
      Fake.emit('onPong');
    });
  )js");
  harness.start();
  ASSERT_TRUE(harness.log->waitForIdle());
  const auto reports = harness.log->reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "event 1");
  EXPECT_EQ(reports[0].idleCountWhenReported, 0);
}

}  // namespace
}  // namespace runtime_test
