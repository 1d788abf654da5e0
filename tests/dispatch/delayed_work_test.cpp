/*
 * Exercises work queued with a deadline: when it runs, in which order, and how long its captures
 * live. The tests hand closures to a real queue and block on a `Signal` until the last one has
 * run. Results are read only after that signal, which also keeps the locals that the closures
 * capture by reference in place while they run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "platform/dispatch/serial_queue.h"
#include "tests/dispatch/bounded_signal.h"

namespace platform::dispatch {
namespace {

using testing::Signal;

TEST(DelayedWork, NeverRunsBeforeItsDeadline) {
  const SerialQueue queue("deadline");
  const DispatchTime deadline = DispatchTime::now().advancedByMilliseconds(30);
  std::atomic<std::int64_t> ranAt{0};
  std::atomic<bool> onQueue{false};
  Signal done;
  queue.asyncAfter(deadline, [&] {
    ranAt = DispatchTime::now().nanoseconds();
    onQueue = queue.isCurrent();
    done.notify();
  });
  ASSERT_TRUE(done.waitForNotify());
  EXPECT_GE(ranAt.load(), deadline.nanoseconds());
  EXPECT_TRUE(onQueue.load());
}

TEST(DelayedWork, RunsInDeadlineOrderWhateverTheOrderOfQueueing) {
  const SerialQueue queue("deadline-order");
  // One shared start makes equal delays equal deadlines: labels 8 and 7 both come due at start +
  // 40 ms, which a fresh clock reading per item would not guarantee.
  const DispatchTime start = DispatchTime::now();
  // Queued latest-first, with two pairs of equal deadlines that must keep
  // their order of queueing, and one deadline already passed.
  struct Item {
    int label;
    std::int64_t delayMilliseconds;
  };
  // Label 0 is queued last but was due a second before the start, so it is expected first. Of the
  // pair at 10 ms, 3 is queued before 2 and must stay ahead of it.
  const std::vector<Item> items = {{9, 45}, {8, 40}, {7, 40}, {6, 30}, {5, 25},
                                   {4, 20}, {3, 10}, {2, 10}, {1, 5},  {0, -1000}};
  std::vector<int> order;  // touched only on the queue
  std::atomic<int> early{0};
  std::atomic<int> remaining{static_cast<int>(items.size())};
  Signal done;
  for (const Item& item : items) {
    const DispatchTime deadline = start.advancedByMilliseconds(item.delayMilliseconds);
    queue.asyncAfter(deadline, [&, deadline, label = item.label] {
      if (DispatchTime::now() < deadline) ++early;
      order.push_back(label);
      if (--remaining == 0) done.notify();
    });
  }
  ASSERT_TRUE(done.waitForNotify());
  EXPECT_EQ(early.load(), 0);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 2, 4, 5, 6, 8, 7, 9}));
}

TEST(DelayedWork, DistantFutureWorkIsReleasedAtOnceAndNeverRuns) {
  const SerialQueue queue("never");
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> observer = token;
  std::atomic<bool> ranForever{false};
  queue.asyncAfter(DispatchTime::distantFuture(), [&ranForever, token] { ranForever = true; });
  // A deadline that overflowed into the distant future is dropped the same way.
  queue.asyncAfter(
      DispatchTime::now().advancedByMilliseconds(std::numeric_limits<std::int64_t>::max()),
      [&ranForever, token] { ranForever = true; });
  // The closures now hold the only other references to the token. Its immediate expiry, checked
  // without waiting, shows that both were destroyed and not stored for later.
  token.reset();
  EXPECT_TRUE(observer.expired());

  Signal done;
  // An ordinary short delay still runs, so dropping the distant items has not stopped the queue.
  queue.asyncAfter(DispatchTime::now().advancedByMilliseconds(5), [&done] { done.notify(); });
  ASSERT_TRUE(done.waitForNotify());
  EXPECT_FALSE(ranForever.load());
}

TEST(DelayedWork, PendingWorkKeepsTheQueueAliveAndThenReleasesIt) {
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> observer = token;
  std::atomic<bool> ranOnItsQueue{false};
  Signal done;
  {
    const SerialQueue queue("dropped-handle");
    // Moving the token in makes the closure its only owner, and the captured copy of the queue
    // lets the closure ask about it after the outer handle is gone.
    queue.asyncAfter(DispatchTime::now().advancedByMilliseconds(10),
                     [&, queue, token = std::move(token)] {
                       ranOnItsQueue = queue.isCurrent();
                       done.notify();
                     });
  }
  ASSERT_TRUE(done.waitForNotify());
  EXPECT_TRUE(ranOnItsQueue.load());
  // The signal fires inside the closure, which is destroyed only some time after it returns. Hence
  // the polling, up to 2000 rounds of 5 ms, or about 10 seconds.
  for (int round = 0; round < 2000 && !observer.expired(); ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(observer.expired());
}

TEST(DelayedWork, InterleavesWithPlainWorkOnTheSameQueue) {
  const SerialQueue queue("mixed");
  std::atomic<bool> inside{false};
  std::atomic<int> overlaps{0};
  constexpr int itemsEach = 200;
  std::atomic<int> remaining{2 * itemsEach};
  Signal done;
  const auto item = [&] {
    // `exchange` returns the previous value: true means that another item was between its exchange
    // and its store, so two ran at once.
    if (inside.exchange(true)) ++overlaps;
    inside.store(false);
    if (--remaining == 0) done.notify();
  };
  const DispatchTime start = DispatchTime::now();
  for (int i = 0; i < itemsEach; ++i) {
    // Deadlines spread over 0 to 19 ms, ten items on each, so delayed items come due among the
    // plain ones.
    queue.asyncAfter(start.advancedByMilliseconds(i % 20), item);
    queue.async(item);
  }
  ASSERT_TRUE(done.waitForNotify());
  EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
}  // namespace platform::dispatch
