/*
 * Follows events from a module's sendEvent to the host's record and listener, with one sender and
 * with many at once. The tests reach the module through the probe and hold a shared pointer to it,
 * so sendEvent can still be called after the host has destroyed the module or has itself gone. The
 * payload's "id" tells senders or events apart, and "seq" gives the place in one sender's order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/modules/fake_module.h"
#include "tests/support/test_host.h"

namespace modules_test {
namespace {

using platform::modules::Payload;
using testing_support::RecordedEvent;
using testing_support::TestHost;

constexpr int threadCount = 8;

Payload withId(std::int64_t id, std::int64_t sequence = 0) {
  return {{"id", id}, {"seq", sequence}};
}

// Call it only once the host exists, because the probe's pointer is set when the module is
// created. A missing module is reported but null is still returned, as ASSERT cannot be used in a
// function that returns a value.
std::shared_ptr<NativeModuleBase> moduleOf(const Probe& probe) {
  auto module = probe.module.lock();
  EXPECT_NE(module, nullptr);
  return module;
}

// Eight threads send 500 declared events each, so 8 * 500 = 4000 must be recorded and no
// undeclared one. Order is checked per thread only, since the threads interleave freely.
TEST(Events, DeclaredEventsFromManyThreadsAreAllRecordedInTheirOrder) {
  constexpr int perThread = 500;
  auto probe = std::make_shared<Probe>();
  TestHost host(fakeRegistration(probe));
  const auto module = moduleOf(*probe);
  std::latch start(threadCount);
  std::vector<std::thread> senders;
  for (int t = 0; t < threadCount; ++t) {
    // t is copied because the loop changes it while the threads run; the rest is shared by
    // reference and outlives the joins.
    senders.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < perThread; ++i) {
        module->sendEvent(i % 2 == 0 ? "onPing" : "onPong", withId(t, i));
        module->sendEvent("onUndeclared", withId(t, i));
      }
    });
  }
  for (auto& sender : senders) {
    sender.join();
  }

  EXPECT_EQ(host.events().size(), std::size_t{threadCount * perThread});
  EXPECT_TRUE(host.waitUntil([&] { return host.eventCountLocked("onUndeclared") == 0; }));
  for (int t = 0; t < threadCount; ++t) {
    const auto events = host.eventsFor(t);
    // Guards the indexing below, which would run past the end if an event were lost.
    ASSERT_EQ(events.size(), std::size_t{perThread});
    for (int i = 0; i < perThread; ++i) {
      EXPECT_EQ(events[i].name, i % 2 == 0 ? "onPing" : "onPong");
      // The sender numbered its events from 0, so a match with the index rules out loss,
      // duplicates and reordering.
      EXPECT_EQ(std::get<std::int64_t>(events[i].payload.at("seq")), i);
    }
  }
}

TEST(Events, NoneArriveAfterDestroyAndTheHostMayGoWhileThreadsSend) {
  auto probe = std::make_shared<Probe>();
  auto host = std::make_unique<TestHost>(fakeRegistration(probe));
  const auto module = moduleOf(*probe);
  std::atomic<bool> destroyed{false};
  std::atomic<bool> stop{false};
  std::atomic<int> sentAfterDestroy{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < threadCount; ++t) {
    senders.emplace_back([&, t] {
      for (std::int64_t i = 0; !stop; ++i) {
        // Read before sending, so that only a send begun after the destroy counts as late. Read
        // afterwards, it could count a send that overlapped the destroy.
        const bool late = destroyed;
        module->sendEvent("onPing", withId(t, i));
        if (late) {
          ++sentAfterDestroy;
        }
      }
    });
  }
  ASSERT_TRUE(host->waitUntil([&] { return host->eventCountLocked("onPing") >= 100; }));
  host->destroyModule();
  // Set only after destroyModule has returned, which is the point from which no event may be
  // recorded.
  destroyed = true;
  const auto recorded = host->events().size();
  // Waits for 8 * 50 = 400 late sends in all, so that the unchanged count below has real attempts
  // behind it.
  while (sentAfterDestroy < threadCount * 50) {
    std::this_thread::yield();
  }
  EXPECT_EQ(host->events().size(), recorded);

  // The senders are still running here, as stop is set only afterwards, so sendEvent must cope
  // with the host going away under it.
  host.reset();
  stop = true;
  for (auto& sender : senders) {
    sender.join();
  }
  EXPECT_EQ(probe->destroyRuns, 1);
}

TEST(Events, TheListenerRunsBeforeRecordingAndMayCallTheModule) {
  auto probe = std::make_shared<Probe>();
  TestHost host(fakeRegistration(probe));
  std::vector<std::size_t> recordedWhenHeard;
  std::vector<std::string> heard;
  host.setEventListener([&](const RecordedEvent& event) {
    // The event being heard is not yet in the record, hence 0 for the first and 1 for the second.
    recordedWhenHeard.push_back(host.events().size());
    heard.push_back(event.name);
    // Enters the module from within its own sendEvent; a non-recursive lock held around the
    // listener and needed by this call would deadlock.
    host.callSync("touch", {std::get<std::int64_t>(event.payload.at("id"))});
  });
  const auto module = moduleOf(*probe);
  module->sendEvent("onPing", withId(1));
  module->sendEvent("onPong", withId(2));

  EXPECT_EQ(recordedWhenHeard, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(heard, (std::vector<std::string>{"onPing", "onPong"}));
  EXPECT_EQ(probe->bodyRuns, 2);
  EXPECT_EQ(host.events().size(), 2u);
}

TEST(Events, TheListenerMayDestroyTheModule) {
  auto probe = std::make_shared<Probe>();
  TestHost host(fakeRegistration(probe));
  host.setEventListener([&](const RecordedEvent&) { host.destroyModule(); });
  // Keeps the module object alive while the listener destroys it from inside its own sendEvent.
  // The event under way is still recorded, the next one is not.
  const auto module = moduleOf(*probe);
  module->sendEvent("onPing", withId(1));
  module->sendEvent("onPing", withId(2));

  EXPECT_EQ(probe->destroyRuns, 1);
  const auto events = host.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(events[0].payload.at("id")), 1);
}

TEST(Events, EventsForSelectsByIntegerId) {
  auto probe = std::make_shared<Probe>();
  TestHost host(fakeRegistration(probe));
  const auto module = moduleOf(*probe);
  // Only the first and last match id 1. The others hold another integer, the text "1", no id at
  // all, or an empty id.
  const std::vector<Payload> payloads = {
      {{"id", std::int64_t{1}}},  {{"id", std::int64_t{2}}},
      {{"id", std::string("1")}}, {{"data", std::string("x")}},
      {{"id", std::monostate{}}}, {{"id", std::int64_t{1}}, {"data", std::string("y")}},
  };
  for (const auto& payload : payloads) {
    module->sendEvent("onPong", payload);
  }
  const auto events = host.eventsFor(1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, payloads[0]);
  EXPECT_EQ(events[1].payload, payloads[5]);
  EXPECT_TRUE(host.waitUntil([&] { return host.eventCountLocked("onPong", 1) == 2; }));
}

}  // namespace
}  // namespace modules_test
