// "write": base64 checks, sends and their completions, and failed sends.

#include <atomic>
#include <string>
#include <vector>

#include "tests/socket/socket_test_support.h"

namespace socket_test {
namespace {

using platform::network::StateKind;

using WritesTest = ScriptedSocketTest;

// Passes the text on as it is, so tests can also send data that encode() would not produce.
TestHost::CallId write(TestHost& host, std::int64_t id, const std::string& data) {
  return host.callAsync("write", {id, data});
}

TEST_F(WritesTest, RefusesTextThatIsNotStrictBase64BeforeLookingTheIdUp) {
  const auto opened = open();
  // Line breaks and spaces, the URL-safe characters, missing padding, a stray fifth character, a
  // foreign character and padding alone: a lenient decoder would accept some of these.
  const std::vector<std::string> notBase64 = {
      "Zm9v\n", "Zm9v\r\n", "Zm 9v", " Zm9v",    "Zm9-", "Zm9_",
      "Zg",     "Zg=",      "Zm9vY", "Zm9v!A==", "===="};
  for (const auto& text : notBase64) {
    SCOPED_TRACE(text);
    // 999 belongs to no connection. A valid text would resolve there, so the same rejection for
    // both ids shows that the text is checked first.
    for (const std::int64_t id : {opened.id, std::int64_t{999}}) {
      EXPECT_TRUE(isRejection(host.outcome(write(host, id, text)), "ERR_SOCKET_ARGS",
                              "write: data is not base64"));
    }
  }
  // A send would pass through the connection's queue, so the queue is emptied before the count is
  // taken; otherwise a late send could be missed.
  ASSERT_TRUE(opened.connection->flushQueue());
  EXPECT_EQ(opened.connection->snapshot().sendCount, 0u);
}

TEST_F(WritesTest, AWriteToAnUnknownIdResolvesAtOnce) {
  const auto opened = open();
  // With the first connection open as 1, the ids tried are 0, -3 and 2.
  for (const std::int64_t id : {std::int64_t{0}, std::int64_t{-3}, opened.id + 1}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(isResolution(host.outcome(write(host, id, "Zm9v")), std::nullopt));
    // Empty text counts as valid base64, so it resolves here like the other write instead of being
    // rejected.
    EXPECT_TRUE(isResolution(host.outcome(write(host, id, "")), std::nullopt));
  }
  ASSERT_TRUE(opened.connection->flushQueue());
  EXPECT_EQ(opened.connection->snapshot().sendCount, 0u);
  EXPECT_TRUE(host.events().empty());
}

TEST_F(WritesTest, SendsTheDecodedBytesAndResolvesOnceTheyAreProcessed) {
  const auto opened = open();
  const Bytes payload = patternBytes(70'000, 9);
  const auto call = write(host, opened.id, encode(payload));
  const auto empty = write(host, opened.id, "");
  // Both sends have reached the network but none is completed, so a write that resolved on being
  // handed over would show up in the next check.
  ASSERT_TRUE(opened.connection->waitUntil([](const auto& seen) { return seen.sendCount == 2; }));
  EXPECT_FALSE(host.outcome(call));
  // The 70,000 bytes arrive as one send, and the empty write makes a send of its own instead of
  // being skipped.
  EXPECT_EQ(opened.connection->sentContents(), (std::vector<Bytes>{payload, Bytes{}}));

  // Completions are given one at a time: the first settles the large write and leaves the empty
  // one pending until the second.
  ASSERT_TRUE(opened.connection->completeSend());
  EXPECT_TRUE(isResolution(host.waitForOutcome(call), std::nullopt));
  EXPECT_FALSE(host.outcome(empty));
  ASSERT_TRUE(opened.connection->completeSend());
  EXPECT_TRUE(isResolution(host.waitForOutcome(empty), std::nullopt));
  EXPECT_TRUE(host.events().empty());
}

TEST_F(WritesTest, SendsReachTheNetworkInCallOrder) {
  const auto opened = open();
  std::vector<Bytes> chunks;
  std::vector<TestHost::CallId> calls;
  for (std::uint8_t i = 0; i < 20; ++i) {
    // Length and seed both depend on i, from 100 bytes with seed 0 to 119 bytes with seed 19, so
    // two swapped sends cannot compare equal.
    chunks.push_back(patternBytes(100 + i, i));
    calls.push_back(write(host, opened.id, encode(chunks.back())));
  }
  ASSERT_TRUE(opened.connection->waitUntil([](const auto& seen) { return seen.sendCount == 20; }));
  EXPECT_EQ(opened.connection->sentContents(), chunks);
  for (const auto call : calls) {
    // One completion for each write, awaited before the next, so the promises have to settle in
    // call order too.
    ASSERT_TRUE(opened.connection->completeSend());
    EXPECT_TRUE(isResolution(host.waitForOutcome(call), std::nullopt));
  }
}

TEST_F(WritesTest, AWriteWhileConnectingIsSentAtOnce) {
  const auto connecting = startConnecting();
  const auto call = write(host, connecting.id, encode(Bytes{1, 2, 3}));
  ASSERT_TRUE(
      connecting.connection->waitUntil([](const auto& seen) { return seen.sendCount == 1; }));
  // No state has been reported yet: the send went out while the connect was pending, and its
  // completion below settles the write alone.
  EXPECT_FALSE(host.outcome(connecting.call));
  ASSERT_TRUE(connecting.connection->completeSend());
  EXPECT_TRUE(isResolution(host.waitForOutcome(call), std::nullopt));
  // Ready is reported after the write has resolved, and the connect still resolves with its id as
  // usual.
  connecting.connection->reportState({StateKind::ready, {}});
  EXPECT_TRUE(isResolution(host.waitForOutcome(connecting.call), connecting.id));
}

TEST_F(WritesTest, AFailedSendEndsTheConnectionBeforeItsWriteResolves) {
  const auto opened = open();
  std::atomic<TestHost::CallId> call{write(host, opened.id, "AAEC")};
  std::atomic<bool> resolvedBeforeClose{false};
  // Set before the send is failed, so the close cannot slip past. At "onClose" it records whether
  // the write had already settled; the flag and call id are atomic because the listener may run on
  // another thread.
  host.setEventListener([&](const RecordedEvent& event) {
    if (event.name == "onClose") resolvedBeforeClose = host.outcome(call).has_value();
  });
  ASSERT_TRUE(opened.connection->waitUntil([](const auto& seen) { return seen.sendCount == 1; }));
  ASSERT_TRUE(opened.connection->completeSend("Broken pipe"));
  ASSERT_TRUE(isResolution(host.waitForOutcome(call), std::nullopt));
  // Read after the write has resolved. False means that "onClose" had not found the write settled,
  // and the event list below confirms that the close did arrive.
  EXPECT_FALSE(resolvedBeforeClose);
  const auto events = host.eventsFor(opened.id);
  ASSERT_EQ(namesOf(events), (std::vector<std::string>{"onError", "onClose"}));
  EXPECT_EQ(events[0].payload, (platform::modules::Payload{
                                   {"id", opened.id}, {"message", std::string("Broken pipe")}}));
  // The failure has already removed the connection, so there is nothing left to close, and the
  // network connection was cancelled without a call from the bundle.
  EXPECT_EQ(host.callSync("close", {opened.id}), std::nullopt);
  EXPECT_TRUE(opened.connection->snapshot().cancelled);
  // A later write finds no connection.
  EXPECT_TRUE(isResolution(host.outcome(write(host, opened.id, "AAEC")), std::nullopt));
}

// The connect of a connection that a failed send ended is left to its timer.
TEST_F(WritesTest, AFailedSendWhileConnectingLeavesTheConnectToTheTimer) {
  // Two seconds instead of the default 60 keep the wait for the timer short, yet leave room to
  // check the pending connect before it fires.
  const auto connecting = startConnecting("example.test", 80, 2000);
  const auto call = write(host, connecting.id, "AAEC");
  ASSERT_TRUE(
      connecting.connection->waitUntil([](const auto& seen) { return seen.sendCount == 1; }));
  ASSERT_TRUE(connecting.connection->completeSend("Socket is not connected"));
  ASSERT_TRUE(isResolution(host.waitForOutcome(call), std::nullopt));
  EXPECT_EQ(namesOf(host.eventsFor(connecting.id)),
            (std::vector<std::string>{"onError", "onClose"}));
  EXPECT_FALSE(host.outcome(connecting.call));
  // The id is gone already, so this close finds nothing and cannot settle the connect early.
  EXPECT_EQ(host.callSync("close", {connecting.id}), std::nullopt);
  EXPECT_TRUE(isRejection(host.waitForOutcome(connecting.call), "ERR_SOCKET_CONNECT",
                          "Could not connect to example.test:80: timed out after 2000 ms"));
  // The timeout rejects the promise without sending further events: the two from the failed send
  // remain the only ones.
  EXPECT_EQ(host.events().size(), 2u);
}

TEST_F(WritesTest, SeveralFailingSendsEndTheConnectionOnce) {
  // Both rounds share one host, so the second connection has a new id and its events are looked up
  // by that id.
  for (const bool failAllAtOnce : {false, true}) {
    SCOPED_TRACE(failAllAtOnce ? "all fail before the first is handled" : "the first fails");
    const auto opened = open();
    std::vector<TestHost::CallId> calls;
    for (int i = 0; i < 3; ++i) calls.push_back(write(host, opened.id, "AAEC"));
    // All three sends have to be outstanding before the first failure; a write arriving later
    // would find the connection gone and test something else.
    ASSERT_TRUE(
        opened.connection->waitUntil([](const auto& seen) { return seen.sendsOutstanding == 3; }));
    if (failAllAtOnce) {
      // Queued together behind a blocker: the later ones meet a finished
      // connection.
      const auto blocked = opened.connection->blockQueue();
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(opened.connection->completeSend("Connection reset"));
    } else {
      // The cancel completes the other two with its own error.
      ASSERT_TRUE(opened.connection->completeSend("Connection reset"));
    }
    for (const auto call : calls)
      EXPECT_TRUE(isResolution(host.waitForOutcome(call), std::nullopt));
    // The writes may settle before the queue is empty, so it is flushed to let a second "onError"
    // or "onClose" show up.
    ASSERT_TRUE(opened.connection->flushQueue());
    EXPECT_EQ(namesOf(host.eventsFor(opened.id)), (std::vector<std::string>{"onError", "onClose"}));
  }
}

TEST_F(WritesTest, AWriteQueuedBehindACloseResolvesWithoutSending) {
  const auto opened = open();
  TestHost::CallId call = 0;
  {
    // Holds the close back until the write is queued behind it. When the blocker ends with the
    // scope, the close runs first and the write then meets a finished connection.
    const auto blocked = opened.connection->blockQueue();
    host.callSync("close", {opened.id});
    call = write(host, opened.id, "AAEC");
  }
  EXPECT_TRUE(isResolution(host.waitForOutcome(call), std::nullopt));
  // The write ran after the close and has resolved by now, so a send it made would already be
  // counted.
  EXPECT_EQ(opened.connection->snapshot().sendCount, 0u);
  EXPECT_EQ(namesOf(host.events()), std::vector<std::string>{"onClose"});
}

}  // namespace
}  // namespace socket_test
