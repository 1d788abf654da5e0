/*
 * Checks that run() returns the status of the first stop().
 */
#include "platform/ui/run_loop.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using platform::ui::RunLoop;

TEST(RunLoopTest, AStopBeforeRunMakesRunAnswerAtOnce) {
  RunLoop loop;
  loop.stop(3);
  EXPECT_EQ(loop.run(), 3);
}

TEST(RunLoopTest, TheFirstStopDecidesTheStatus) {
  RunLoop loop;
  loop.stop(0);
  loop.stop(1);
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(loop.run(), 0);
}

TEST(RunLoopTest, AStopFromAnotherThreadEndsARunningLoop) {
  RunLoop loop;
  // This stop may come before run() or during it; the answer is 5 either way.
  std::thread stopper([&loop] { loop.stop(5); });
  EXPECT_EQ(loop.run(), 5);
  stopper.join();
}

}  // namespace
