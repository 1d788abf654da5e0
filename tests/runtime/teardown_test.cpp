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

struct BusyBundle {
  const char* name;
  const char* source;  // reports "spinning", then never returns
};

class TeardownOfABusyBundle : public testing::TestWithParam<BusyBundle> {};

// The JavaScript thread is stuck in the bundle's loop; tear-down must end the
// script to run the destroy hooks at all. What the stopped script throws is
// not the bundle's failure.
TEST_P(TeardownOfABusyBundle, StopsTheScriptAndRunsTheDestroyHooks) {
  RuntimeHarness harness;
  harness.load(GetParam().source);
  ASSERT_TRUE(harness.log->waitForReports(1));
  harness.destroyRuntime();
  EXPECT_EQ(harness.backend->destroyRuns, 1);
  EXPECT_TRUE(harness.log->failures().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Places, TeardownOfABusyBundle,
    testing::Values(
        BusyBundle{"Evaluation", "report('spinning'); for (;;) {}"},
        BusyBundle{"Timer", "setTimeout(() => { report('spinning'); for (;;) {} }, 0);"},
        BusyBundle{"PromiseJob",
                   "Promise.resolve().then(() => { report('spinning'); for (;;) {} });"},
        BusyBundle{"CatchingLoop",
                   "report('spinning'); for (;;) { try { for (;;) {} } catch (e) {} }"},
        // Reports only after several checks have let the script go on.
        BusyBundle{"PastSeveralChecks",
                   "const start = Date.now(); let told = false;"
                   "for (;;) { if (!told && Date.now() - start > 300) { told = true; "
                   "report('spinning'); } }"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace runtime_test
