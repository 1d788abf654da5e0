/*
 * Tests Promise by itself, with plain callbacks in place of a host. Whichever copy or thread
 * settles first decides the outcome, and that outcome is delivered once. Later settlements are
 * dropped unless the promise was given a second callback for them. The tests also check that the
 * callback's captures are released, both on settling and when an unsettled promise is dropped.
 */
#include "platform/modules/promise.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using platform::modules::Promise;
using platform::modules::PromiseOutcome;
using platform::modules::Rejection;
using platform::modules::Resolution;

// Collects what a promise's settle callback receives.
struct Outcomes {
  // Needed because racing threads could both deliver if the promise failed; tests read received
  // without it once the threads have been joined.
  std::mutex mutex;
  std::vector<PromiseOutcome> received;

  Promise promise() {
    // Captures this, so the Outcomes object must outlive any copy of the promise that may still
    // settle.
    return Promise([this](PromiseOutcome outcome) {
      std::lock_guard lock(mutex);
      received.push_back(std::move(outcome));
    });
  }
};

bool sameOutcome(const PromiseOutcome& left, const PromiseOutcome& right) {
  // Past this check both sides hold the same alternative, so the std::get calls on the right
  // cannot throw.
  if (left.index() != right.index()) {
    return false;
  }
  if (const auto* resolution = std::get_if<Resolution>(&left)) {
    return resolution->value == std::get<Resolution>(right).value;
  }
  const auto& rejection = std::get<Rejection>(left);
  return rejection.code == std::get<Rejection>(right).code &&
         rejection.message == std::get<Rejection>(right).message;
}

TEST(Promise, OnlyTheFirstSettlementReachesTheCallback) {
  using Settlement = std::function<void(const Promise&)>;
  // Settling works through a const reference, which lets a body or a lambda settle a promise it
  // holds as const.
  const Settlement resolveFive = [](const Promise& p) { p.resolve(5); };
  const Settlement resolveEmpty = [](const Promise& p) { p.resolve(); };
  const Settlement reject = [](const Promise& p) { p.reject("ERR_X", "failed"); };
  struct Case {
    Settlement first;
    Settlement second;
    PromiseOutcome expected;
  };
  // Each row expects its first settlement to stand. The last row settles twice alike, so only the
  // delivery count can show that the second was dropped.
  const std::vector<Case> cases = {
      {resolveFive, reject, Resolution{5}},
      {reject, resolveFive, Rejection{"ERR_X", "failed"}},
      {resolveEmpty, resolveFive, Resolution{}},
      {resolveFive, resolveEmpty, Resolution{5}},
      {reject, reject, Rejection{"ERR_X", "failed"}},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    SCOPED_TRACE(index);
    Outcomes outcomes;
    const Promise promise = outcomes.promise();
    cases[index].first(promise);
    cases[index].second(promise);
    // Also guards front(), which is undefined on an empty vector.
    ASSERT_EQ(outcomes.received.size(), 1u);
    EXPECT_TRUE(sameOutcome(outcomes.received.front(), cases[index].expected));
  }
}

TEST(Promise, CopiesShareOneSettlement) {
  Outcomes outcomes;
  const Promise original = outcomes.promise();
  const Promise copy = original;
  // A copy of a copy settles first, and the original and the middle copy must then find the
  // promise already settled.
  Promise kept = copy;
  kept.resolve(7);
  original.reject("ERR_LATE", "ignored");
  copy.resolve();
  ASSERT_EQ(outcomes.received.size(), 1u);
  EXPECT_TRUE(sameOutcome(outcomes.received.front(), Resolution{7}));
}

TEST(Promise, RacingSettlementsFromTwoThreadsSettleOnce) {
  // One round might run the threads one after the other; many rounds make a true overlap likelier.
  for (int round = 0; round < 200; ++round) {
    Outcomes outcomes;
    const Promise promise = outcomes.promise();
    std::latch start(2);
    // Each thread settles its own copy, so the race is over the state the copies share.
    std::thread resolver([&, copy = promise] {
      start.arrive_and_wait();
      copy.resolve(round);
    });
    std::thread rejecter([&, copy = promise] {
      start.arrive_and_wait();
      copy.reject("ERR_RACE", "lost");
    });
    resolver.join();
    rejecter.join();
    // The winner is left open, so only the number of deliveries is checked.
    ASSERT_EQ(outcomes.received.size(), 1u) << "round " << round;
  }
}

TEST(Promise, RepeatedSettlementsGoToTheirOwnCallback) {
  Outcomes first;
  Outcomes repeated;
  // With a second callback, the first settlement goes to one and the later ones to the other:
  // three settlements split into 1 and 2, the repeats in order.
  const Promise promise([&first](PromiseOutcome outcome) { first.received.push_back(outcome); },
                        [&repeated](PromiseOutcome outcome) {
                          std::lock_guard lock(repeated.mutex);
                          repeated.received.push_back(std::move(outcome));
                        });
  promise.resolve(7);
  promise.reject("ERR_AGAIN", "second");
  promise.resolve();
  ASSERT_EQ(first.received.size(), 1u);
  EXPECT_TRUE(sameOutcome(first.received[0], Resolution{7}));
  ASSERT_EQ(repeated.received.size(), 2u);
  EXPECT_TRUE(sameOutcome(repeated.received[0], Rejection{"ERR_AGAIN", "second"}));
  EXPECT_TRUE(sameOutcome(repeated.received[1], Resolution{}));
}

TEST(Promise, ReleasesTheCallbackOnceSettled) {
  auto captured = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = captured;
  // The callback takes over the only owning pointer, so watch expires exactly when the callback's
  // captures are destroyed.
  const Promise promise([captured = std::move(captured)](PromiseOutcome) { ++*captured; });
  const Promise copy = promise;
  promise.resolve();
  // Both promises are still in scope, so the release comes from settling and not from their
  // destruction.
  EXPECT_TRUE(watch.expired());
}

TEST(Promise, DroppedUnsettledNeverCallsBack) {
  std::atomic<int> calls{0};
  auto captured = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = captured;
  {
    // Going out of scope must not invent an outcome, yet it must still free the callback once the
    // last copy is gone.
    const Promise promise([&calls, captured = std::move(captured)](PromiseOutcome) { ++calls; });
    const Promise copy = promise;
  }
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
