// What the module does with each state the network reports, and the connect
// timer.

#include <atomic>
#include <string>
#include <vector>

#include "tests/socket/socket_test_support.h"

namespace socket_test {
namespace {

using platform::network::Error;
using platform::network::State;
using platform::network::StateKind;

using ConnectionStatesTest = ScriptedSocketTest;

// A waiting connection is given up like a failed one: the module does not hold out for the network
// to recover. Both tests that use this list expect the same result for either kind.
const std::vector<StateKind> failureKinds = {StateKind::waiting, StateKind::failed};

// Each kind gets a new connection, and the network's error text must appear unchanged after the
// host and port.
TEST_F(ConnectionStatesTest, WaitingOrFailedWhileConnectingRejectsWithTheErrorText) {
  for (const auto kind : failureKinds) {
    SCOPED_TRACE(kind == StateKind::waiting ? "waiting" : "failed");
    const auto connecting = startConnecting("example.test", 443);
    connecting.connection->reportState({kind, Error{"No route to host"}});
    EXPECT_TRUE(isRejection(host.waitForOutcome(connecting.call), "ERR_SOCKET_CONNECT",
                            "Could not connect to example.test:443: No route to host"));
    // The connection has left the registry before the rejection.
    EXPECT_EQ(host.callSync("close", {connecting.id}), std::nullopt);
    const auto seen = connecting.connection->snapshot();
    EXPECT_TRUE(seen.cancelled);
    EXPECT_FALSE(seen.hasStateHandler);
    // Reading starts with the ready state, so a connection that never got there has issued no
    // read.
    EXPECT_EQ(seen.receiveCount, 0u);
  }
  // A connect that fails is reported by its rejection alone, without "onError" or "onClose".
  EXPECT_TRUE(host.events().empty());
}

TEST_F(ConnectionStatesTest, WaitingOrFailedWhileOpenSendsTheErrorThenClose) {
  // Whatever the bundle calls on either event finds the id gone.
  std::atomic<int> foundOnEvent{0};
  // Acknowledging 0 bytes serves as a probe: it changes no count, and it returns a value if the id
  // is still registered. Both events must come after the id has left the registry.
  host.setEventListener([&](const RecordedEvent& event) {
    if (event.name == "onError" || event.name == "onClose") {
      if (host.callSync("ack", {*idOf(event), std::int64_t{0}})) ++foundOnEvent;
    }
  });
  for (const auto kind : failureKinds) {
    SCOPED_TRACE(kind == StateKind::waiting ? "waiting" : "failed");
    const auto opened = open();
    opened.connection->reportState({kind, Error{"Network is down"}});
    // "onClose" is the last event of a connection, so once it is there the error before it can be
    // checked as well.
    ASSERT_TRUE(host.waitUntil([&] { return host.eventCountLocked("onClose", opened.id) == 1; }));
    const auto events = host.eventsFor(opened.id);
    ASSERT_EQ(namesOf(events), (std::vector<std::string>{"onError", "onClose"}));
    EXPECT_EQ(events[0].payload,
              (platform::modules::Payload{{"id", opened.id},
                                          {"message", std::string("Network is down")}}));
    EXPECT_EQ(events[1].payload, (platform::modules::Payload{{"id", opened.id}}));
    EXPECT_TRUE(opened.connection->snapshot().cancelled);
    EXPECT_FALSE(opened.connection->snapshot().hasStateHandler);
  }
  // The outstanding reads, cancelled with an error, added nothing.
  ASSERT_TRUE(host.waitUntil([&] { return host.eventsLocked().size() == 4; }));
  EXPECT_EQ(foundOnEvent, 0);
}

// A cancel that the module did not ask for carries no error to reject with. The id is removed and
// "onClose" sent right away, while the connect stays pending until its 2000 ms timer rejects it.
TEST_F(ConnectionStatesTest, CancelledFromOutsideWhileConnectingClosesAtOnceAndTimesOutLater) {
  std::atomic<bool> settledAtClose{false};
  std::atomic<TestHost::CallId> call{0};
  host.setEventListener([&](const RecordedEvent& event) {
    // Notes whether the connect was settled at the moment of the event, since looking later could
    // not tell the order. The call id is atomic because the listener may read it on another
    // thread, and it is stored before the cancel that triggers the event.
    if (event.name == "onClose") settledAtClose = host.outcome(call).has_value();
  });
  const auto connecting = startConnecting("example.test", 80, 2000);
  call = connecting.call;
  connecting.connection->cancelFromOutside();
  ASSERT_TRUE(host.waitUntil([&] { return host.eventCountLocked("onClose", 1) == 1; }));
  EXPECT_FALSE(settledAtClose);
  EXPECT_EQ(host.callSync("close", {connecting.id}), std::nullopt);
  EXPECT_TRUE(isRejection(host.waitForOutcome(call), "ERR_SOCKET_CONNECT",
                          "Could not connect to example.test:80: timed out after 2000 ms"));
  // The timeout settles the call but sends no second "onClose".
  EXPECT_EQ(namesOf(host.events()), std::vector<std::string>{"onClose"});
}

// The cancel also ends the outstanding read. The flush gives that read time to be handled, and the
// exact list then shows that it brought no "onError".
TEST_F(ConnectionStatesTest, CancelledFromOutsideWhileOpenSendsCloseOnly) {
  const auto opened = open();
  opened.connection->cancelFromOutside();
  ASSERT_TRUE(host.waitUntil([&] { return host.eventCountLocked("onClose", opened.id) == 1; }));
  EXPECT_EQ(host.callSync("ack", {opened.id, std::int64_t{1}}), std::nullopt);
  ASSERT_TRUE(opened.connection->flushQueue());
  EXPECT_EQ(namesOf(host.events()), std::vector<std::string>{"onClose"});
}

// The bundle must have its id before data for that id can arrive, so the connect is resolved
// before a read is issued.
TEST_F(ConnectionStatesTest, ReadyResolvesTheConnectBeforeTheFirstRead) {
  const auto connecting = startConnecting();
  EXPECT_EQ(connecting.connection->snapshot().receiveCount, 0u);
  connecting.connection->reportState({StateKind::ready, {}});
  ASSERT_TRUE(connecting.connection->waitUntil([](const auto& seen) { return seen.receiveCount; }));
  // Resolved by the time the read was issued: no waiting here.
  EXPECT_TRUE(isResolution(host.outcome(connecting.call), connecting.id));
  const auto seen = connecting.connection->snapshot();
  // With a minimum of 1 a read completes as soon as there is any data, and no chunk is larger than
  // 65,536 bytes.
  EXPECT_EQ(seen.minimumLength, 1u);
  EXPECT_EQ(seen.maximumLength, 65'536u);
}

TEST_F(ConnectionStatesTest, OnlyTheFirstReadyCountsAndOtherStatesChangeNothing) {
  const auto connecting = startConnecting();
  connecting.connection->reportState({StateKind::setup, {}});
  connecting.connection->reportState({StateKind::preparing, {}});
  ASSERT_TRUE(connecting.connection->flushQueue());
  // Setup and preparing are steps on the way, so the connect is still pending after both have been
  // handled.
  EXPECT_FALSE(host.outcome(connecting.call));
  connecting.connection->reportState({StateKind::ready, {}});
  connecting.connection->reportState({StateKind::ready, {}});
  connecting.connection->reportState({StateKind::preparing, {}});
  ASSERT_TRUE(connecting.connection->flushQueue());
  EXPECT_TRUE(isResolution(host.outcome(connecting.call), connecting.id));
  // A second ready that was acted on would have issued a second read beside the outstanding one.
  EXPECT_EQ(connecting.connection->snapshot().receiveCount, 1u);
  EXPECT_TRUE(host.events().empty());
}

// The wait matches the timeout of the connect, so the timer has fired by the time the checks run.
TEST_F(ConnectionStatesTest, TheTimerAfterASuccessfulConnectDoesNothing) {
  const auto connecting = startConnecting("example.test", 80, 1000);
  connecting.connection->reportState({StateKind::ready, {}});
  ASSERT_TRUE(isResolution(host.waitForOutcome(connecting.call), connecting.id));
  ASSERT_TRUE(waitForDelayedWork(*connecting.connection->startQueue(), 1000));

  EXPECT_FALSE(connecting.connection->snapshot().cancelled);
  // The connection must still work and not merely be uncancelled: its id is known, a chunk of one
  // byte gets through and another read follows it.
  EXPECT_EQ(host.callSync("ack", {connecting.id, std::int64_t{0}}),
            std::optional(std::monostate{}));
  ASSERT_TRUE(connecting.connection->completeReceive(Bytes{7}));
  ASSERT_TRUE(
      connecting.connection->waitUntil([](const auto& seen) { return seen.receiveCount == 2; }));
  EXPECT_EQ(namesOf(host.events()), std::vector<std::string>{"onData"});
}

// Here the timer comes due after the connection was opened and closed again, and must find nothing
// to act on.
TEST_F(ConnectionStatesTest, TheTimerOfAConnectionThatIsGoneDoesNothing) {
  const auto connecting = startConnecting("example.test", 80, 1000);
  connecting.connection->reportState({StateKind::ready, {}});
  ASSERT_TRUE(isResolution(host.waitForOutcome(connecting.call), connecting.id));
  // Taken before the close so that the timer can still be waited for on the same queue once the
  // connection is gone.
  const auto queue = *connecting.connection->startQueue();
  host.callSync("close", {connecting.id});
  ASSERT_TRUE(host.waitUntil([&] { return host.eventCountLocked("onClose") == 1; }));
  ASSERT_TRUE(waitForDelayedWork(queue, 1000));
  // The one event is the "onClose" of the close itself.
  EXPECT_EQ(host.events().size(), 1u);
}

}  // namespace
}  // namespace socket_test
