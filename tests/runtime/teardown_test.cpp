#include <gtest/gtest.h>

#include <string>

#include "tests/runtime/runtime_harness.h"

namespace runtime_test {
namespace {

TEST(Teardown, RunsTheDestroyHooksOnce) {
  RuntimeHarness harness;
  harness.load("report('loaded');");
  ASSERT_TRUE(harness.log->waitForReports(1));
  EXPECT_EQ(harness.backend->destroyRuns, 0);
  harness.destroyRuntime();
  EXPECT_EQ(harness.backend->destroyRuns, 1);
}

// Settlements and events keep arriving from other threads while and after
// the runtime is destroyed; they are dropped.
TEST(Teardown, WithCallsAndEventsInFlightDropsWhatArrivesLater) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    RuntimeHarness harness;
    harness.load(R"js(
      const names = Array.from({length: 200}, (_, i) => (i % 2 ? 'onPing' : 'onPong')).join(',');
      Fake.addListener('onPing', () => {});
      Fake.addListener('onPong', () => { Fake.later(1, 0); });
      for (let i = 0; i < 20; ++i) { Fake.later(i, i % 4); Fake.hold(); Fake.emit(names); }
      setTimeout(() => {}, 10000);
      report('busy');
    )js");
    ASSERT_TRUE(harness.log->waitForReports(1));
    harness.destroyRuntime();
    EXPECT_EQ(harness.backend->destroyRuns, 1);
    harness.backend->resolveKept(1);  // after the runtime is gone
    harness.backend->joinAll();
    EXPECT_TRUE(harness.log->failures().empty());
  }
}

}  // namespace
}  // namespace runtime_test
