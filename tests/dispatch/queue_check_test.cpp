/*
 * Checks that `checkOnQueue` accepts work running on the queue, through any handle to it, and ends
 * the process elsewhere.
 */
#include "platform/dispatch/queue_check.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/dispatch/bounded_signal.h"

namespace platform::dispatch {
namespace {

using testing::Signal;

// This test target defines QUORVANE_QUEUE_CHECKS, so the checks run in every
// build type here.
static_assert(queueChecksOn);

TEST(QueueCheck, PassesInsideWorkOfTheQueueOrOfACopyOfIt) {
  const SerialQueue queue("checked");
  const SerialQueue copy = queue;
  std::atomic<int> checked{0};
  Signal done;
  queue.async([&] {
    checkOnQueue(queue);
    checkOnQueue(copy);
    ++checked;
    // Queued through the copy but checked against the original: both handles must stand for one
    // queue.
    copy.async([&] {
      checkOnQueue(queue);
      ++checked;
      done.notify();
    });
  });
  ASSERT_TRUE(done.waitForNotify());
  EXPECT_EQ(checked.load(), 2);
}

TEST(QueueCheckDeathTest, StopsTheProcessOffTheQueue) {
  // Runs each death test in a freshly started process, since a plain fork copies only the calling
  // thread and queues may have others.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const SerialQueue queue("com.example.checked");
  const SerialQueue other("com.example.other");
  EXPECT_DEATH(checkOnQueue(queue), "ran off the queue 'com.example.checked'");
  // Being on some queue is not enough; the message names the queue that was required, not the one
  // running.
  EXPECT_DEATH(
      {
        Signal done;
        other.async([&] {
          checkOnQueue(queue);
          done.notify();
        });
        done.waitForNotify();
      },
      "ran off the queue 'com.example.checked'");
}

}  // namespace
}  // namespace platform::dispatch
