/*
 * Checks what a TCP connection does with outstanding work when it is cancelled or its last handle
 * is dropped. The tests issue sends and receives, end the connection while it is ready, connecting
 * or not yet started, then compare the states, errors and counts that a ConnectionProbe recorded.
 * Draining the queue before the final snapshot lets a surplus callback that is already queued show
 * up. Where a server thread fills a variable, the test joins the thread before reading it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio/error.hpp>

#include "platform/network/connection.h"
#include "tests/network/connection_probe.h"
#include "tests/support/full_listener.h"
#include "tests/support/loopback_listener.h"

namespace platform::network {
namespace {

using namespace std::chrono_literals;
using testing::ConnectionProbe;
using testing::kindsOf;
using testing_support::FullListener;
using testing_support::LoopbackListener;
using testing_support::LoopbackSocket;

// Takes the text from Asio's own error code rather than a literal, because the wording depends on
// the platform.
const std::string& cancelledText() {
  static const std::string text = std::error_code(asio::error::operation_aborted).message();
  return text;
}

std::shared_ptr<Connection> connectionTo(const LoopbackListener& server) {
  return makeTcpConnectionFactory()->makeConnection("127.0.0.1", server.port(), Parameters{});
}

// Looks at the last state only; a connection that ended as failed does not satisfy it, so the wait
// returns false at its time limit.
bool isReady(const ConnectionProbe::Snapshot& recorded) {
  return !recorded.states.empty() && recorded.states.back().kind == StateKind::ready;
}

// Counts completions by send index, so a double completion shows as 2 and a lost one as an absent
// key.
std::map<int, int> callsPerSend(const ConnectionProbe::Snapshot& recorded) {
  std::map<int, int> calls;
  for (const auto& send : recorded.sends) ++calls[send.index];
  return calls;
}

TEST(TcpCancel, CompletesEveryOutstandingOperationExactlyOnce) {
  LoopbackListener server;
  ASSERT_TRUE(server.isListening());
  std::promise<void> testDone;
  std::jthread serverThread([&, finished = testDone.get_future()] {
    // Accepts and never reads, so the sends back up behind the socket.
    LoopbackSocket peer = server.accept();
    // Holds the peer open until the checks are through; the limit keeps an ASSERT that returns
    // early from leaving the thread's join waiting forever.
    finished.wait_for(20s);
  });
  auto probe = ConnectionProbe::make(dispatch::SerialQueue("cancel"));
  auto connection = connectionTo(server);
  testing::startWithProbe(*connection, *probe);
  ASSERT_TRUE(probe->waitUntil(isReady));

  constexpr int sendCount = 64;
  // One shared buffer of 1,048,576 bytes serves each send: 64 of them queue 64 MiB, meant to be
  // more than the unread socket takes, so sends are still outstanding at the cancel.
  const auto megabyte = std::make_shared<const std::vector<std::uint8_t>>(1 << 20, 0x5a);
  connection->receive(1, 65536, probe->receiveCompletion());
  for (int i = 0; i < sendCount; ++i) connection->send(megabyte, probe->sendCompletion(i));
  connection->cancel();
  // The second cancel must change nothing: the state list below allows a single cancelled.
  connection->cancel();
  // A send right after the cancel still completes after those before it.
  connection->send(megabyte, probe->sendCompletion(sendCount));

  ASSERT_TRUE(probe->waitUntil([](const auto& recorded) {
    return recorded.receives.size() == 1 && recorded.sends.size() == sendCount + 1;
  }));
  // A repeated completion that is already queued runs before the drain returns, so the once-only
  // checks can see it.
  ASSERT_TRUE(probe->drainQueue());
  testDone.set_value();
  const auto recorded = probe->snapshot();
  EXPECT_EQ(recorded.receives.size(), 1u);
  // An optional without a value compares unequal to any text, so this also proves that an error
  // was given.
  EXPECT_EQ(recorded.receives[0].error, cancelledText());
  const auto calls = callsPerSend(recorded);
  ASSERT_EQ(calls.size(), static_cast<std::size_t>(sendCount + 1));
  for (const auto& [index, count] : calls) EXPECT_EQ(count, 1) << "send " << index;
  // Completions keep the order of the sends, and the last could not be written.
  for (int i = 0; i <= sendCount; ++i) EXPECT_EQ(recorded.sends[i].index, i);
  EXPECT_EQ(recorded.sends.back().error, cancelledText());
  EXPECT_EQ(kindsOf(recorded.states),
            (std::vector{StateKind::preparing, StateKind::ready, StateKind::cancelled}));
  EXPECT_EQ(recorded.offQueueCalls, 0);

  // Operations after the cancel are refused on the queue as well.
  connection->send(testing::bytesOf("late"), probe->sendCompletion(sendCount + 1));
  connection->receive(1, 65536, probe->receiveCompletion());
  ASSERT_TRUE(probe->waitUntil([](const auto& after) {
    return after.receives.size() == 2 && after.sends.size() == sendCount + 2;
  }));
  const auto after = probe->snapshot();
  EXPECT_EQ(after.sends.back().error, cancelledText());
  EXPECT_EQ(after.receives.back().error, cancelledText());
  EXPECT_EQ(after.offQueueCalls, 0);
}

// The listener's accept queue is full, so the connect cannot complete before
// the cancel, whatever the load on the machine.
TEST(TcpCancel, CancelWhileConnectingNeverReportsReady) {
  FullListener server;
  ASSERT_TRUE(server.dropsConnects());
  auto probe = ConnectionProbe::make(dispatch::SerialQueue("cancel-connecting"));
  auto connection =
      makeTcpConnectionFactory()->makeConnection("127.0.0.1", server.port(), Parameters{});
  // Queued before the start, this send waits for a connection that is not made, so it is left to
  // the cancel to complete it.
  connection->send(testing::bytesOf("held"), probe->sendCompletion(0));
  testing::startWithProbe(*connection, *probe);
  connection->cancel();
  ASSERT_TRUE(probe->waitUntil([](const auto& recorded) { return recorded.sends.size() == 1; }));
  ASSERT_TRUE(probe->drainQueue());
  const auto recorded = probe->snapshot();
  EXPECT_EQ(kindsOf(recorded.states), (std::vector{StateKind::preparing, StateKind::cancelled}));
  EXPECT_EQ(recorded.sends[0].error, cancelledText());
  EXPECT_EQ(recorded.offQueueCalls, 0);
}

TEST(TcpCancel, StartAfterCancelReportsNothingAndCompletesWhatWaited) {
  LoopbackListener server;
  ASSERT_TRUE(server.isListening());
  auto probe = ConnectionProbe::make(dispatch::SerialQueue("start-after-cancel"));
  auto connection = connectionTo(server);
  connection->receive(1, 65536, probe->receiveCompletion());
  connection->send(testing::bytesOf("never"), probe->sendCompletion(0));
  connection->cancel();
  // Starting hands the connection its queue, and the two waiting completions are then delivered on
  // it; no preparing or cancelled state may come with them.
  testing::startWithProbe(*connection, *probe);
  ASSERT_TRUE(probe->waitUntil([](const auto& recorded) {
    return recorded.receives.size() == 1 && recorded.sends.size() == 1;
  }));

  // A control connection to the same listener reaches ready on the same
  // queue; the cancelled one made no attempt at all.
  auto control = connectionTo(server);
  // Shares the first probe's queue, so the drain below covers both connections.
  auto controlProbe = ConnectionProbe::make(probe->queue());
  testing::startWithProbe(*control, *controlProbe);
  LoopbackSocket controlPeer = server.accept();
  ASSERT_TRUE(controlPeer.isValid());
  ASSERT_TRUE(controlProbe->waitUntil(isReady));
  ASSERT_TRUE(probe->drainQueue());
  // The first accept took the control connection; a second client within 300 ms would be the
  // cancelled connection reaching the listener after all.
  EXPECT_FALSE(server.accept(300ms).isValid());

  const auto recorded = probe->snapshot();
  EXPECT_TRUE(recorded.states.empty());
  EXPECT_EQ(recorded.receives[0].error, cancelledText());
  EXPECT_EQ(recorded.sends[0].error, cancelledText());
  EXPECT_EQ(recorded.offQueueCalls, 0);
}

TEST(TcpCancel, ClearingTheHandlerBeforeCancelSilencesCancelled) {
  LoopbackListener server;
  ASSERT_TRUE(server.isListening());
  std::jthread serverThread([&] {
    LoopbackSocket peer = server.accept();
    peer.readUntilEnd();
  });
  auto probe = ConnectionProbe::make(dispatch::SerialQueue("silent-cancel"));
  auto connection = connectionTo(server);
  testing::startWithProbe(*connection, *probe);
  ASSERT_TRUE(probe->waitUntil(isReady));
  connection->receive(1, 65536, probe->receiveCompletion());
  // Both calls sit in one queue job, so no state callback can run between clearing the handler and
  // cancelling.
  probe->queue().async([connection] {
    connection->setStateUpdateHandler(nullptr);
    connection->cancel();
  });
  ASSERT_TRUE(probe->waitUntil([](const auto& recorded) { return recorded.receives.size() == 1; }));
  ASSERT_TRUE(probe->drainQueue());
  const auto recorded = probe->snapshot();
  EXPECT_EQ(kindsOf(recorded.states), (std::vector{StateKind::preparing, StateKind::ready}));
  EXPECT_EQ(recorded.receives[0].error, cancelledText());
  EXPECT_EQ(recorded.offQueueCalls, 0);
}

// Never started, the connection has no queue to complete anything on: letting
// go of it releases what waits at once, without calling it.
TEST(TcpCancel, DroppingAnUnstartedConnectionReleasesWhatWaitsUncalled) {
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> watched = token;
  // The counter is owned separately, so it can still be read once the callbacks are gone.
  auto called = std::make_shared<std::atomic<int>>(0);
  auto connection = makeTcpConnectionFactory()->makeConnection("127.0.0.1", 9, Parameters{});
  connection->receive(1, 65536, [token, called](auto, bool, auto) { ++*called; });
  connection->send(testing::bytesOf("never"), [token, called](auto) { ++*called; });
  // From here on only the two waiting callbacks own the token, so its expiry below shows that both
  // were destroyed.
  token.reset();
  connection.reset();
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(called->load(), 0);
}

TEST(TcpCancel, DroppingTheLastHandleClosesAndCompletesOutstandingWork) {
  LoopbackListener server;
  ASSERT_TRUE(server.isListening());
  std::vector<std::uint8_t> arrived;
  std::jthread serverThread([&] {
    LoopbackSocket peer = server.accept();
    // Ends once the dropped connection closes.
    arrived = peer.readUntilEnd().value_or(std::vector<std::uint8_t>{});
  });
  auto probe = ConnectionProbe::make(dispatch::SerialQueue("dropped"));
  auto connection = connectionTo(server);
  testing::startWithProbe(*connection, *probe);
  ASSERT_TRUE(probe->waitUntil(isReady));
  connection->receive(1, 65536, probe->receiveCompletion());
  connection->send(testing::bytesOf("bye"), probe->sendCompletion(0));
  // Waits for the send first: dropping the handle with it outstanding could lose the bytes the
  // peer is expected to read.
  ASSERT_TRUE(probe->waitUntil([](const auto& recorded) { return recorded.sends.size() == 1; }));
  connection.reset();
  ASSERT_TRUE(probe->waitUntil([](const auto& recorded) { return recorded.receives.size() == 1; }));
  // Joining also makes the thread's write to `arrived` visible here.
  serverThread.join();
  ASSERT_TRUE(probe->drainQueue());
  const auto recorded = probe->snapshot();
  EXPECT_EQ(testing::textOf(arrived), "bye");
  EXPECT_EQ(recorded.receives[0].error, cancelledText());
  // Dropping the handle completes the receive with the cancelled text but reports no cancelled
  // state, unlike cancel().
  EXPECT_EQ(kindsOf(recorded.states), (std::vector{StateKind::preparing, StateKind::ready}));
  EXPECT_EQ(recorded.offQueueCalls, 0);
}

}  // namespace
}  // namespace platform::network
