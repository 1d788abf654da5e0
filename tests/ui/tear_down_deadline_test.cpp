#include "platform/ui/tear_down_deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace ui_tests {
namespace {

using platform::ui::TearDownDeadline;
using namespace std::chrono_literals;

TEST(TearDownDeadlineTest, ATearDownPastTheBoundEndsTheProcessWithTheStatusAndReason) {
  EXPECT_EXIT(
      {
        const TearDownDeadline deadline(20ms, 3, "stuck in the test's tear-down");
        // Far past the bound; the deadline ends the process long before.
        std::this_thread::sleep_for(60s);
        std::_Exit(0);
      },
      testing::ExitedWithCode(3), "stuck in the test's tear-down");
}

TEST(TearDownDeadlineTest, ATearDownWithinTheBoundLetsTheProcessGoOn) {
  EXPECT_EXIT(
      {
        { const TearDownDeadline deadline(50ms, 3, "stuck"); }
        // Past the bound: a deadline left armed would have ended it by now.
        std::this_thread::sleep_for(200ms);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace ui_tests
