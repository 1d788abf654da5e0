/*
 * Exercises the basic promises of a serial queue: order, one item at a time, no inline execution,
 * knowing its own work, independence from other queues and lifetime. Closures record what they see
 * in locals captured by reference, and the test thread reads them after a `Signal`. Plain vectors
 * need no lock of their own, because only queue work touches them before the signal, whose mutex
 * makes the writes visible to the waiting thread.
 */
#include "platform/dispatch/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tests/dispatch/bounded_signal.h"

namespace platform::dispatch {
namespace {

using testing::Signal;

TEST(SerialQueue, KeepsItsLabel) {
  const SerialQueue queue("com.example.label");
  EXPECT_EQ(queue.label(), "com.example.label");
  const SerialQueue copy = queue;
  EXPECT_EQ(copy.label(), "com.example.label");
}

TEST(SerialQueue, RunsWorkInOrderOfQueueing) {
  const SerialQueue queue("fifo");
  constexpr int itemCount = 2000;
  std::vector<int> order;  // touched only by work on the queue
  Signal done;
  for (int i = 0; i < itemCount; ++i) {
    queue.async([&order, i] { order.push_back(i); });
  }
  // Queued last, so in a first-in, first-out queue it signals after the 2000 items have run.
  queue.async([&done] { done.notify(); });
  ASSERT_TRUE(done.waitForNotify());
  ASSERT_EQ(order.size(), static_cast<std::size_t>(itemCount));
  for (int i = 0; i < itemCount; ++i) ASSERT_EQ(order[i], i);
}

TEST(SerialQueue, RunsOneItemAtATimeWhenFedFromManyThreads) {
  const SerialQueue queue("one-at-a-time");
  constexpr int producerCount = 6;
  constexpr int itemsEach = 500;
  std::atomic<bool> inside{false};
  std::atomic<int> overlaps{0};
  std::vector<std::vector<int>> seen(producerCount);  // touched only on the queue
  std::atomic<int> remaining{producerCount * itemsEach};
  Signal done;

  std::vector<std::thread> producers;
  for (int p = 0; p < producerCount; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < itemsEach; ++i) {
        queue.async([&, p, i] {
          // A previous value of true means that another item has entered and not yet left. The
          // yield below widens that window, so an overlap is more likely to be caught.
          if (inside.exchange(true)) ++overlaps;
          seen[p].push_back(i);
          std::this_thread::yield();
          inside.store(false);
          if (--remaining == 0) done.notify();
        });
      }
    });
  }
  for (auto& producer : producers) producer.join();
  ASSERT_TRUE(done.waitForNotify());
  EXPECT_EQ(overlaps.load(), 0);
  // Order between producers is left open; only each producer's own items must keep their sequence.
  for (int p = 0; p < producerCount; ++p) {
    ASSERT_EQ(seen[p].size(), static_cast<std::size_t>(itemsEach));
    for (int i = 0; i < itemsEach; ++i) ASSERT_EQ(seen[p][i], i) << "producer " << p;
  }
}

// Per thread, so work on another thread reads its own false. Only work run inside the `async`
// call, on the test's thread, would see true.
thread_local bool insideAsyncCall = false;

TEST(SerialQueue, NeverRunsWorkInlineInTheCaller) {
  const SerialQueue queue("not-inline");
  std::atomic<bool> ranInline{false};
  std::atomic<bool> nestedRanBeforeReturn{false};
  Signal done;

  insideAsyncCall = true;
  queue.async([&] {
    if (insideAsyncCall) ranInline = true;
    // Queued from the queue's own work: still queued, not run on the spot.
    auto returned = std::make_shared<std::atomic<bool>>(false);
    queue.async([&, returned] {
      if (!returned->load()) nestedRanBeforeReturn = true;
      done.notify();
    });
    // The nested item has to wait for this one to end, so it must find the flag set.
    returned->store(true);
  });
  insideAsyncCall = false;

  ASSERT_TRUE(done.waitForNotify());
  EXPECT_FALSE(ranInline.load());
  EXPECT_FALSE(nestedRanBeforeReturn.load());
}

TEST(SerialQueue, IsCurrentOnlyInsideItsOwnWork) {
  const SerialQueue queue("current");
  const SerialQueue other("other");
  EXPECT_FALSE(queue.isCurrent());
  // Each flag starts at the opposite of its expected value, so an assignment that never ran fails
  // the test.
  std::atomic<bool> insideOwn{false};
  std::atomic<bool> otherInsideOwn{true};
  std::atomic<bool> insideOther{true};
  std::atomic<bool> copyInsideOwn{false};
  Signal done;
  queue.async([&] {
    insideOwn = queue.isCurrent();
    otherInsideOwn = other.isCurrent();
    const SerialQueue copy = queue;
    copyInsideOwn = copy.isCurrent();
    other.async([&] {
      insideOther = queue.isCurrent();
      done.notify();
    });
  });
  ASSERT_TRUE(done.waitForNotify());
  EXPECT_TRUE(insideOwn.load());
  EXPECT_TRUE(copyInsideOwn.load());
  EXPECT_FALSE(otherInsideOwn.load());
  EXPECT_FALSE(insideOther.load());
}

TEST(SerialQueue, TwoQueuesRunAtTheSameTime) {
  // Each item waits until the other has started: this completes only if the
  // two queues' work runs concurrently.
  const SerialQueue first("first");
  const SerialQueue second("second");
  std::atomic<int> started{0};
  std::atomic<int> metTheOther{0};
  std::atomic<int> finished{0};
  Signal done;
  const auto rendezvous = [&] {
    ++started;
    // Waits at least 10 seconds in all, 20'000 rounds of 500 microseconds, which is below the
    // signal's default bound of 20. Queues that ran one after the other would therefore still
    // signal, but with a count of 1: the first item gives up alone and the second finds both
    // started.
    for (int round = 0; round < 20'000 && started.load() < 2; ++round) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (started.load() == 2) ++metTheOther;
    if (++finished == 2) done.notify();
  };
  first.async(rendezvous);
  second.async(rendezvous);
  ASSERT_TRUE(done.waitForNotify());
  EXPECT_EQ(metTheOther.load(), 2);
}

TEST(SerialQueue, WorkKeepsTheQueueAlive) {
  std::vector<int> order;
  Signal done;
  {
    // The closures do not capture the queue, so once this handle is gone, items still pending
    // depend on the queue keeping itself alive.
    const SerialQueue queue("short-lived-handle");
    queue.async([&order] { order.push_back(1); });
    queue.async([&order] { order.push_back(2); });
    queue.async([&done] { done.notify(); });
  }
  ASSERT_TRUE(done.waitForNotify());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace platform::dispatch
