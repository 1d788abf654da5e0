// "close" and the destroy hook.

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/socket/direct_module.h"
#include "tests/socket/socket_test_support.h"

namespace socket_test {
namespace {

using platform::modules::ArgumentValue;
using platform::network::Error;
using platform::network::StateKind;

using ClosingTest = ScriptedSocketTest;

// "close" returns at once and the connection is ended on its own queue, so the rejection has to be
// waited for. The cancel and the removal of the state handler come before it, which is why the
// snapshot needs no wait of its own.
TEST_F(ClosingTest, ClosingWhileConnectingRejectsTheConnectAndSendsNothing) {
  const auto connecting = startConnecting("[::1]", 8080, 1000);
  EXPECT_EQ(host.callSync("close", {connecting.id}), std::optional(std::monostate{}));
  EXPECT_TRUE(isRejection(host.waitForOutcome(connecting.call), "ERR_SOCKET_CONNECT",
                          "Could not connect to [::1]:8080: closed while connecting"));
  const auto seen = connecting.connection->snapshot();
  EXPECT_TRUE(seen.cancelled);
  EXPECT_FALSE(seen.hasStateHandler);
  // A second close finds no such id, which callSync reports as an empty optional rather than a
  // value.
  EXPECT_EQ(host.callSync("close", {connecting.id}), std::nullopt);
  // The timer, when it comes, finds nothing to settle.
  ASSERT_TRUE(waitForDelayedWork(*connecting.connection->startQueue(), 1000));
  EXPECT_TRUE(host.events().empty());
}

// The listener calls back into the module from inside the event. Either call returning a value
// would mean that the id was still registered when "onClose" was sent. The counter is atomic
// because events can arrive on another thread than the test's.
TEST_F(ClosingTest, ClosingAnOpenConnectionSendsCloseAfterItLeftTheRegistry) {
  const auto opened = open();
  std::atomic<int> foundOnClose{0};
  host.setEventListener([&](const RecordedEvent& event) {
    const auto id = *idOf(event);
    if (host.callSync("close", {id})) ++foundOnClose;
    if (host.callSync("ack", {id, std::int64_t{1}})) ++foundOnClose;
  });
  EXPECT_EQ(host.callSync("close", {opened.id}), std::optional(std::monostate{}));
  ASSERT_TRUE(host.waitUntil([&] { return host.eventCountLocked("onClose", opened.id) == 1; }));
  EXPECT_EQ(foundOnClose, 0);
  // The payload holds the id and nothing else; a close asked for by the bundle carries no error
  // text.
  EXPECT_EQ(host.eventsFor(opened.id)[0].payload, (platform::modules::Payload{{"id", opened.id}}));
  const auto seen = opened.connection->snapshot();
  EXPECT_TRUE(seen.cancelled);
  EXPECT_FALSE(seen.hasStateHandler);
  // The read the cancel ended brings nothing more.
  ASSERT_TRUE(opened.connection->flushQueue());
  EXPECT_EQ(host.events().size(), 1u);
}

// Both queues are held until the inner scope ends, so all four calls return before any of the
// closes can run. Each call succeeds because the id stays registered until its queue gets to the
// first close; the second then has to find the connection gone and do nothing.
TEST_F(ClosingTest, TwoClosesBeforeEitherRunsEndTheConnectionOnce) {
  const auto opened = open();
  const auto connecting = startConnecting();
  {
    const auto blockOpen = opened.connection->blockQueue();
    const auto blockConnecting = connecting.connection->blockQueue();
    for (const auto id : {opened.id, opened.id, connecting.id, connecting.id}) {
      EXPECT_EQ(host.callSync("close", {id}), std::optional(std::monostate{}));
    }
  }
  EXPECT_TRUE(isRejection(host.waitForOutcome(connecting.call), "ERR_SOCKET_CONNECT",
                          "Could not connect to example.test:80: closed while connecting"));
  ASSERT_TRUE(host.waitUntil([&] { return host.eventCountLocked("onClose", opened.id) == 1; }));
  // Flushing lets the second closes run as well before the events are compared. The single
  // "onClose" belongs to the open connection: the connecting one reports its end through the
  // rejected connect.
  ASSERT_TRUE(opened.connection->flushQueue());
  ASSERT_TRUE(connecting.connection->flushQueue());
  EXPECT_EQ(namesOf(host.events()), std::vector<std::string>{"onClose"});
}

// The end of the stream is queued ahead of the close while the queue is held, so it runs first and
// sends "onClose". The close was accepted because the id was still registered at the time of the
// call, yet it must not send another.
TEST_F(ClosingTest, ACloseAfterTheConnectionEndedSendsNoSecondClose) {
  const auto opened = open();
  {
    const auto blocked = opened.connection->blockQueue();
    ASSERT_TRUE(opened.connection->completeReceive(std::nullopt, true));
    EXPECT_EQ(host.callSync("close", {opened.id}), std::optional(std::monostate{}));
  }
  ASSERT_TRUE(host.waitUntil([&] { return host.eventCountLocked("onClose") == 1; }));
  ASSERT_TRUE(opened.connection->flushQueue());
  EXPECT_EQ(namesOf(host.events()), std::vector<std::string>{"onClose"});
}

// A close can reach the queue between the connection's registration and its
// connect hand-over. The ids are predictable, so a second thread closes the
// next id as soon as it is registered; a long host widens the gap, since the
// connect completion copies it after the registration. Both orders can occur;
// each attempt checks the invariants of the order it got.
TEST_F(ClosingTest, ACloseRacingTheConnectHandOverEndsTheConnectionEitherWay) {
  // One attempt gets one order at random, so the race is repeated on a single host. The name is
  // 1,048,576 characters long, which makes copying it slow enough for the closer to slip in
  // between.
  constexpr int attempts = 40;
  const std::string longHost(1 << 20, 'h');
  const std::string prefix = "Could not connect to " + longHost + ":80: ";
  int closedFirst = 0;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // Ids count up from 1 and the attempts share the host, so attempt 0 closes id 1 and attempt 39
    // closes id 40.
    const std::int64_t id = attempt + 1;
    std::atomic<bool> go{false};
    std::thread closer([&] {
      while (!go) std::this_thread::yield();
      // The bound turns a connection that never registers into a test failure instead of an
      // endless loop.
      for (int spin = 0; spin < 10'000'000; ++spin) {
        if (host.callSync("close", {id})) return;
      }
      ADD_FAILURE() << "connection " << id << " never registered";
    });
    go = true;
    // The 60 second timeout keeps the connect timer out of the race, leaving the close and the
    // hand-over as the two contenders.
    const auto call = connect(longHost, 80, 60'000);
    closer.join();
    const auto connection = network->waitForConnection(static_cast<std::size_t>(attempt));
    ASSERT_TRUE(connection);
    // After the start and a flush, both the hand-over and the queued close have run, so the number
    // of events now tells the order for certain: one "onClose" if the close came first, none if
    // the connect was rejected instead.
    ASSERT_TRUE(connection->waitUntil([](const auto& seen) { return seen.started; }));
    ASSERT_TRUE(connection->flushQueue());
    if (host.eventsFor(id).size() == 1) {
      // The close ran first: "onClose" for an id the bundle was not given yet;
      // the connect still went ahead and is settled by the network's report.
      ++closedFirst;
      EXPECT_FALSE(host.outcome(call));
      EXPECT_TRUE(connection->snapshot().hasStateHandler);
      // The cancel by the early close brought no state report to the connect, so the test supplies
      // one; without it the call would stay pending until its timer.
      connection->reportState({StateKind::failed, Error{"Operation canceled"}});
      EXPECT_TRUE(isRejection(host.waitForOutcome(call), "ERR_SOCKET_CONNECT",
                              prefix + "Operation canceled"));
    } else {
      EXPECT_TRUE(isRejection(host.waitForOutcome(call), "ERR_SOCKET_CONNECT",
                              prefix + "closed while connecting"));
    }
    // Whichever order occurred, the connection ends up cancelled and without a handler.
    EXPECT_TRUE(connection->snapshot().cancelled);
    EXPECT_FALSE(connection->snapshot().hasStateHandler);
  }
  // Attempts where the hand-over came first add no event, so the total equals the number of early
  // closes.
  EXPECT_EQ(host.events().size(), static_cast<std::size_t>(closedFirst));
  RecordProperty("closedBeforeTheHandOver", closedFirst);
}

TEST_F(ClosingTest, DestroyingTheModuleRejectsPendingConnectsAndCancelsEverything) {
  const auto opened = open();
  const auto connecting = startConnecting();
  host.destroyModule();
  EXPECT_TRUE(isRejection(host.waitForOutcome(connecting.call), "ERR_SOCKET_CONNECT",
                          "Could not connect to example.test:80: closed while connecting"));
  // The open connection has no pending call to wait on, so its cancel is polled for. The
  // connecting one was cancelled before the rejection already seen above and can be checked
  // directly.
  EXPECT_TRUE(opened.connection->waitUntil([](const auto& seen) { return seen.cancelled; }));
  EXPECT_TRUE(connecting.connection->snapshot().cancelled);
}

// Drives the module through DirectModule so that the destroy hook and the release of the module
// are separate steps, which lets a test run one without the other or put work between them.
class DestroyHookTest : public testing::Test {
 protected:
  // The long default timeout keeps the timer from settling a call; a test that wants the timer
  // passes a shorter one.
  std::size_t connect(std::int64_t timeoutMs = 60'000) {
    return module.callAsync("connect", {std::string("example.test"), std::int64_t{80}, timeoutMs});
  }
  std::shared_ptr<ScriptedConnection> started(std::size_t index) {
    auto connection = network->waitForConnection(index);
    EXPECT_TRUE(connection && connection->waitUntil([](const auto& seen) { return seen.started; }));
    return connection;
  }
  // Opens a connection and returns once its first read is outstanding. The index is the order of
  // creation and the expected id is one more, so opened(0) expects id 1. Indexes must therefore be
  // used in order, with refused or pending connects counted only if they created a connection.
  std::shared_ptr<ScriptedConnection> opened(std::size_t index) {
    const auto call = connect();
    auto connection = started(index);
    connection->reportState({StateKind::ready, {}});
    EXPECT_TRUE(isResolution(module.waitForOutcome(call), static_cast<std::int64_t>(index) + 1));
    EXPECT_TRUE(connection->waitUntilDelivered());
    EXPECT_TRUE(connection->snapshot().receiveOutstanding);
    return connection;
  }

  // Completes the outstanding read with `chunk` and waits until it was handled.
  static void deliver(const std::shared_ptr<ScriptedConnection>& connection, Bytes chunk) {
    ASSERT_TRUE(connection->completeReceive(std::move(chunk)));
    // Waiting here keeps chunks apart: the next read must have been issued, or withheld, before a
    // test looks at it or delivers again.
    ASSERT_TRUE(connection->waitUntilDelivered());
  }

  // Declared before the module because members are initialised in order and the module is built
  // from it.
  std::shared_ptr<ScriptedNetwork> network = std::make_shared<ScriptedNetwork>();
  DirectModule module{network};
};

TEST_F(DestroyHookTest, ClosesConnectionsInEveryStateWhileTheModuleLives) {
  const auto reading = opened(0);
  const auto paused = opened(1);
  // Five chunks of 65,536 bytes make 327,680 bytes that nobody acknowledges. After the fifth the
  // module issues no further read, which gives the hook a connection with no read to cancel.
  for (int i = 0; i < 5; ++i) deliver(paused, Bytes(65'536, 1));
  ASSERT_FALSE(paused->snapshot().receiveOutstanding);
  const auto connectingCall = connect();
  const auto connecting = started(2);
  // Ended by a failed send while connecting: no longer registered.
  const auto endedCall = connect(2000);
  const auto ended = started(3);
  // Id 4 is the connection at index 3, which is still connecting. The send must be outstanding
  // before it can be failed, hence the wait that follows.
  module.callAsync("write", {std::int64_t{4}, std::string("AAEC")});
  ASSERT_TRUE(ended->waitUntil([](const auto& seen) { return seen.sendCount == 1; }));
  ASSERT_TRUE(ended->completeSend("Broken pipe"));
  // Five chunks of the paused connection and the two events that end id 4 have to be in before the
  // hook runs, so that the order of the closes below is known.
  ASSERT_TRUE(module.waitForEvents(5 + 2));

  module.runDestroyHook();
  EXPECT_TRUE(isRejection(module.waitForOutcome(connectingCall), "ERR_SOCKET_CONNECT",
                          "Could not connect to example.test:80: closed while connecting"));
  // The hook adds two events, the closes of ids 1 and 2. Id 3 was still connecting and gets a
  // rejection instead.
  ASSERT_TRUE(module.waitForEvents(5 + 2 + 2));
  ASSERT_TRUE(reading->flushQueue());
  ASSERT_TRUE(paused->flushQueue());
  ASSERT_TRUE(connecting->flushQueue());
  std::vector<std::int64_t> closes;
  for (const auto& event : module.events()) {
    if (event.name == "onClose") closes.push_back(*idOf(event));
  }
  // The closes of the hook run on their own queues in no set order.
  ASSERT_EQ(closes.size(), 3u);
  // The first close is that of id 4, sent before the hook, so its place is checked and just the
  // two after it are sorted.
  std::sort(closes.begin() + 1, closes.end());
  EXPECT_EQ(closes, (std::vector<std::int64_t>{4, 1, 2}));
  for (const auto& connection : {reading, paused, connecting}) {
    EXPECT_TRUE(connection->snapshot().cancelled);
  }
  // The ended one was not in the registry; its connect is left to its timer.
  EXPECT_TRUE(isRejection(module.waitForOutcome(endedCall), "ERR_SOCKET_CONNECT",
                          "Could not connect to example.test:80: timed out after 2000 ms"));

  // A connection made after the hook ran is not closed by it.
  const auto later = opened(4);
  ASSERT_TRUE(later->flushQueue());
  EXPECT_FALSE(later->snapshot().cancelled);
  module.release();
}

// Holding both queues makes the module go away between the hook and the closes it queued. They
// must still cancel the connections and settle the connect without the module, but have nothing
// left to send events through.
TEST_F(DestroyHookTest, ClosesThatRunAfterTheModuleIsFreedCancelAndRejectButSendNothing) {
  const auto open = opened(0);
  const auto connectingCall = connect();
  const auto connecting = started(1);
  {
    const auto blockOpen = open->blockQueue();
    const auto blockConnecting = connecting->blockQueue();
    module.runDestroyHook();
    module.release();
    // The queued closes do not keep the module alive, even though they have yet to run.
    EXPECT_FALSE(module.moduleExists());
  }
  EXPECT_TRUE(isRejection(module.waitForOutcome(connectingCall), "ERR_SOCKET_CONNECT",
                          "Could not connect to example.test:80: closed while connecting"));
  EXPECT_TRUE(open->waitUntil([](const auto& seen) { return seen.cancelled; }));
  ASSERT_TRUE(open->flushQueue());
  EXPECT_TRUE(connecting->snapshot().cancelled);
  EXPECT_TRUE(module.events().empty());
}

// Closing is the work of the hook and not of the module's destruction: after a bare release the
// connection stays uncancelled and no event is sent.
TEST_F(DestroyHookTest, FreeingTheModuleWithoutTheHookClosesNothing) {
  const auto open = opened(0);
  module.release();
  ASSERT_TRUE(open->flushQueue());
  EXPECT_FALSE(open->snapshot().cancelled);
  EXPECT_TRUE(module.events().empty());
}

}  // namespace
}  // namespace socket_test
