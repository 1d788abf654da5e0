// Ids, the limit of 64 registered connections and the connection queues.

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "tests/socket/socket_test_support.h"

namespace socket_test {
namespace {

using platform::network::State;
using platform::network::StateKind;

using RegistryTest = ScriptedSocketTest;

// Compared as a whole, so a change to the module's wording or limit must be made here too.
const std::string limitMessage = "Too many open sockets (64); close one first";

TEST_F(RegistryTest, RefusesThe65thConnectAndGivesTheNextIdAfterOneHasLeft) {
  std::vector<Connecting> connecting;
  for (int i = 0; i < 64; ++i) connecting.push_back(startConnecting());
  // Half become ready and half stay connecting, so the limit is tested against a mix. Ids start at
  // 1, so connecting[i] has id i + 1.
  for (int i = 0; i < 32; ++i) connecting[i].connection->reportState({StateKind::ready, {}});
  for (int i = 0; i < 32; ++i) {
    EXPECT_TRUE(isResolution(host.waitForOutcome(connecting[i].call), i + 1));
  }

  // Open and still connecting ones count alike.
  const auto refused = connect();
  // Read without waiting: the refusal must already be recorded when connect returns.
  EXPECT_TRUE(isRejection(host.outcome(refused), "ERR_SOCKET_LIMIT", limitMessage));
  EXPECT_EQ(network->connectionCount(), 64u);

  // Id 40 is connecting[39], one of the 32 that never became ready, so closing it rejects its
  // connect promise instead of ending an open socket.
  host.callSync("close", {std::int64_t{40}});
  EXPECT_TRUE(isRejection(host.waitForOutcome(connecting[39].call), "ERR_SOCKET_CONNECT",
                          "Could not connect to example.test:80: closed while connecting"));
  const auto next = startConnecting();
  // The refused connect used up no id, and the freed 40 is not given out again.
  EXPECT_EQ(next.id, 65);
  next.connection->reportState({StateKind::ready, {}});
  EXPECT_TRUE(isResolution(host.waitForOutcome(next.call), 65));
  EXPECT_TRUE(isRejection(host.outcome(connect()), "ERR_SOCKET_LIMIT", limitMessage));
}

TEST_F(RegistryTest, IdsGoOnAfterConnectionsHaveEndedAndRestartInANewModule) {
  for (std::int64_t id = 1; id <= 5; ++id) {
    const auto opened = open();
    EXPECT_EQ(opened.id, id);
    host.callSync("close", {id});
    EXPECT_TRUE(host.waitUntil([&] { return host.eventCountLocked("onClose", id) == 1; }));
  }
  // This connect takes id 6 and fails. The id is still spent, so the next open gets 7.
  const auto failing = startConnecting();
  failing.connection->reportState({StateKind::failed, platform::network::Error{"refused"}});
  EXPECT_TRUE(isRejection(host.waitForOutcome(failing.call), "ERR_SOCKET_CONNECT",
                          "Could not connect to example.test:80: refused"));
  EXPECT_EQ(open().id, 7);

  auto otherNetwork = std::make_shared<ScriptedNetwork>();
  // A second module beside the first must count from 1 by itself, which shows that ids are kept
  // per module and not for the whole process.
  TestHost otherHost(quorvane::socket::quorvaneSocketModuleRegistration(otherNetwork));
  const auto call = otherHost.callAsync(
      "connect", {std::string("example.test"), std::int64_t{80}, std::int64_t{60'000}});
  const auto connection = otherNetwork->waitForConnection(0);
  ASSERT_TRUE(connection);
  // Waits for the start before reporting ready, since startQueue below needs a started connection.
  ASSERT_TRUE(connection->waitUntil([](const auto& seen) { return seen.started; }));
  connection->reportState({StateKind::ready, {}});
  EXPECT_TRUE(isResolution(otherHost.waitForOutcome(call), 1));
  EXPECT_EQ(connection->startQueue()->label(), queueLabelFor(1));
}

TEST_F(RegistryTest, RacingConnectsShareTheLimitWithDistinctIds) {
  constexpr int threads = 8;
  constexpr int callsPerThread = 12;
  std::vector<std::vector<TestHost::CallId>> calls(threads);
  std::vector<std::thread> callers;
  for (int t = 0; t < threads; ++t) {
    callers.emplace_back([&, t] {
      // Each thread appends only to its own inner vector, and the outer one has its full size
      // before the threads start, so no lock is needed. The vectors are read only after the joins.
      for (int i = 0; i < callsPerThread; ++i) calls[t].push_back(connect());
    });
  }
  for (auto& caller : callers) caller.join();

  // An ASSERT, because the loop below uses 64 connections without checking that each exists.
  ASSERT_EQ(network->connectionCount(), 64u);
  for (std::size_t index = 0; index < 64; ++index) {
    network->waitForConnection(index)->reportState({StateKind::ready, {}});
  }
  std::set<std::int64_t> ids;
  int limited = 0;
  for (const auto& perThread : calls) {
    for (const auto call : perThread) {
      const auto outcome = host.waitForOutcome(call);
      if (const auto id = resolvedId(outcome)) {
        ids.insert(*id);
      } else {
        EXPECT_TRUE(isRejection(outcome, "ERR_SOCKET_LIMIT", limitMessage));
        ++limited;
      }
    }
  }
  // 8 threads with 12 calls each make 96 connects; 64 are accepted, so 32 must be refused.
  EXPECT_EQ(limited, threads * callsPerThread - 64);
  // The set drops duplicates, so 64 entries with 1 as the lowest and 64 as the highest mean that
  // each id from 1 to 64 was given exactly once and refused calls took none.
  ASSERT_EQ(ids.size(), 64u);
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), 64);
}

// The slot of a closed connection frees only once its close has run on its
// queue; a connect before that meets the limit.
TEST_F(RegistryTest, AConnectMeetsTheLimitWhileACloseIsStillQueued) {
  std::vector<Opened> opened;
  for (int i = 0; i < 64; ++i) opened.push_back(open());
  {
    const auto blocked = opened[0].connection->blockQueue();
    ASSERT_TRUE(blocked);
    // The call reports success at once, although its work is still waiting on the blocked queue.
    EXPECT_EQ(host.callSync("close", {std::int64_t{1}}), std::optional(std::monostate{}));
    EXPECT_TRUE(isRejection(host.outcome(connect()), "ERR_SOCKET_LIMIT", limitMessage));
  }
  // The queue is free again after the scope, and onClose shows that the close has run. Connecting
  // before this wait could still meet the limit.
  EXPECT_TRUE(host.waitUntil([&] { return host.eventCountLocked("onClose", 1) == 1; }));
  const auto next = startConnecting();
  EXPECT_EQ(next.id, 65);
}

TEST_F(RegistryTest, EachConnectionRunsOnAQueueOfItsOwn) {
  const auto first = open();
  const auto second = open();
  const auto firstQueue = first.connection->startQueue();
  const auto secondQueue = second.connection->startQueue();
  // Must hold before the labels are read, as both queues are dereferenced below.
  ASSERT_TRUE(firstQueue && secondQueue);
  EXPECT_EQ(firstQueue->label(), queueLabelFor(1));
  EXPECT_EQ(secondQueue->label(), queueLabelFor(2));
  // A blocked queue holds up only its own connection.
  const auto blocked = first.connection->blockQueue();
  // `blocked` lives to the end of the test, so the first queue is still held while the second
  // connection delivers its data.
  ASSERT_TRUE(second.connection->completeReceive(Bytes{1, 2, 3}));
  EXPECT_TRUE(host.waitUntil([&] { return host.eventCountLocked("onData", 2) == 1; }));
}

}  // namespace
}  // namespace socket_test
