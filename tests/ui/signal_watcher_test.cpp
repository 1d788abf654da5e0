/*
 * Checks that a SignalWatcher runs its callback on SIGINT and SIGTERM, and that destroying one
 * without a signal does not.
 */
#include "platform/ui/signal_watcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>

namespace {

using platform::ui::SignalWatcher;

class SignalWatcherTest : public testing::TestWithParam<int> {};

TEST_P(SignalWatcherTest, ASignalToTheProcessReachesTheCallback) {
  std::promise<void> called;
  std::future<void> calledFuture = called.get_future();
  {
    // The watcher must exist before the signal is sent. The promise accepts one value, so the
    // callback may run only once per test.
    const SignalWatcher watcher([&called] { called.set_value(); });
    ASSERT_EQ(kill(getpid(), GetParam()), 0);
    EXPECT_EQ(calledFuture.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, SignalWatcherTest, testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return sigabbrev_np(info.param); });

TEST(SignalWatcherStopTest, StoppingTheWatcherCallsNothing) {
  int calls = 0;
  {
    const SignalWatcher watcher([&calls] { ++calls; });
  }
  EXPECT_EQ(calls, 0);
}

}  // namespace
