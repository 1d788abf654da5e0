// Reading: what each read completion gives the bundle, and the window of
// unacknowledged bytes with the acknowledgements that move it.

#include <limits>
#include <string>
#include <vector>

#include "tests/socket/socket_test_support.h"

namespace socket_test {
namespace {

using platform::network::StateKind;

// Plays the network side of a scripted connection. deliver and ack both wait for the module's work
// to finish, so the checks that follow them need no waiting of their own.
class ReadingTest : public ScriptedSocketTest {
 protected:
  // Completes the outstanding read with `chunk` and waits until the module has
  // handled it.
  void deliver(const Opened& opened, Bytes chunk) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(opened.connection->completeReceive(std::move(chunk)));
    ASSERT_TRUE(opened.connection->waitUntilDelivered());
  }
  // Acknowledges and waits until the acknowledgement has run on the queue.
  void ack(const Opened& opened, std::int64_t bytes) {
    // A monostate result means the id was known; an unknown id gives nullopt.
    ASSERT_EQ(host.callSync("ack", {opened.id, bytes}), std::optional(std::monostate{}));
    ASSERT_TRUE(opened.connection->flushQueue());
  }
  // Takes a snapshot without waiting, so it is only meaningful after deliver, ack or a flush.
  bool reading(const Opened& opened) { return opened.connection->snapshot().receiveOutstanding; }
};

// One way for a read to end the connection, with the events expected in order. `content` tells no
// bytes at all (nullopt) from an empty chunk; neither may cause an onData.
struct EndingRead {
  std::string name;
  std::optional<Bytes> content;
  bool isComplete;
  std::optional<std::string> error;
  std::vector<std::string> events;
};

TEST_F(ReadingTest, ReadsThatEndTheConnectionDeliverTheirBytesFirst) {
  const std::vector<EndingRead> cases = {
      {"bytes with end of stream", Bytes(10, 0x41), true, std::nullopt, {"onData", "onClose"}},
      {"end of stream", std::nullopt, true, std::nullopt, {"onClose"}},
      {"bytes with error",
       Bytes{1, 2, 3},
       false,
       "Connection reset by peer",
       {"onData", "onError", "onClose"}},
      {"error with end of stream",
       Bytes{},
       true,
       "Connection reset by peer",
       {"onError", "onClose"}},
  };
  for (const auto& ending : cases) {
    SCOPED_TRACE(ending.name);
    // Each case opens a new connection, and eventsFor picks out its events by id from those of
    // earlier cases.
    const auto opened = open();
    ASSERT_TRUE(
        opened.connection->completeReceive(ending.content, ending.isComplete, ending.error));
    // onClose comes last in every case, so once it is there the earlier events are too.
    ASSERT_TRUE(host.waitUntil([&] { return host.eventCountLocked("onClose", opened.id) == 1; }));
    const auto events = host.eventsFor(opened.id);
    EXPECT_EQ(namesOf(events), ending.events);
    if (ending.content && !ending.content->empty()) {
      EXPECT_EQ(decodedData(events[0]), *ending.content);
    }
    if (ending.error) {
      // onError comes directly before onClose. For "bytes with error" there are three events, so
      // this is index 1.
      EXPECT_EQ(events[events.size() - 2].payload,
                (platform::modules::Payload{{"id", opened.id}, {"message", *ending.error}}));
    }
    // The connection left the registry when it ended, so its id is already unknown. The single
    // receive below shows that no read followed the final one.
    EXPECT_EQ(host.callSync("close", {opened.id}), std::nullopt);
    const auto seen = opened.connection->snapshot();
    EXPECT_TRUE(seen.cancelled);
    EXPECT_EQ(seen.receiveCount, 1u);
  }
}

TEST_F(ReadingTest, EmptyReadsSendNothingAndReadOn) {
  const auto opened = open();
  deliver(opened, Bytes{});
  // Opening issued the first read and the empty chunk led to the second, so this is 2. The nullopt
  // completion must then bring it to 3.
  const auto afterEmpty = opened.connection->snapshot().receiveCount;
  ASSERT_TRUE(opened.connection->completeReceive(std::nullopt));
  ASSERT_TRUE(opened.connection->waitUntil(
      [&](const auto& seen) { return seen.receiveCount == afterEmpty + 1; }));
  EXPECT_EQ(afterEmpty, 2u);
  EXPECT_TRUE(host.events().empty());
  // Nothing was counted: a full window still reads at its edge.
  for (int i = 0; i < 4; ++i) deliver(opened, Bytes(65'536, 1));
  // Four chunks of 65,536 bytes make exactly 262,144, where reading still goes on. Had the empty
  // reads counted for anything, the total would be above the window and reading would have paused.
  EXPECT_TRUE(reading(opened));
}

TEST_F(ReadingTest, DeliversEachChunkAsBase64WithItsId) {
  const auto opened = open();
  const Bytes first = patternBytes(65'536, 3);
  const Bytes second = {0x00, 0xff, 0xfe};
  deliver(opened, first);
  deliver(opened, second);
  const auto events = host.eventsFor(opened.id);
  ASSERT_EQ(namesOf(events), (std::vector<std::string>{"onData", "onData"}));
  // The bytes 00 ff fe split into the 6-bit values 0, 15, 63 and 62, which are A, P, / and + in
  // the standard alphabet. This pins that alphabet, since the URL variant uses other characters
  // for the last two.
  EXPECT_EQ(events[1].payload,
            (platform::modules::Payload{{"id", opened.id}, {"data", std::string("AP/+")}}));
  EXPECT_EQ(decodedData(events[0]), first);
  EXPECT_TRUE(reading(opened));
}

// Reading goes on while at most 262,144 bytes are unacknowledged.
TEST_F(ReadingTest, PausesAboveTheWindowAndResumesAtItsEdge) {
  const auto opened = open();
  for (int i = 0; i < 4; ++i) deliver(opened, Bytes(65'536, 2));
  EXPECT_TRUE(reading(opened)) << "a read is still issued at exactly 262,144";
  deliver(opened, Bytes(2, 2));  // 262,146
  EXPECT_FALSE(reading(opened));
  const auto pausedAt = opened.connection->snapshot().receiveCount;

  // Zero and negative acks must change nothing. If -5 were subtracted as it stands, the count
  // would rise to 262,151 and the two acks of 1 below would not resume reading. The minimum value
  // is there because negating it overflows.
  ack(opened, 0);
  ack(opened, -5);
  ack(opened, std::numeric_limits<std::int64_t>::min());
  ack(opened, 1);  // 262,145: one above the window
  EXPECT_FALSE(reading(opened));
  EXPECT_EQ(opened.connection->snapshot().receiveCount, pausedAt);

  ack(opened, 1);  // 262,144
  EXPECT_TRUE(reading(opened));
  // Exactly one new read: crossing the edge must not issue several.
  EXPECT_EQ(opened.connection->snapshot().receiveCount, pausedAt + 1);
}

TEST_F(ReadingTest, AnAckAboveTheOutstandingCountLeavesNoCredit) {
  const auto opened = open();
  deliver(opened, Bytes(1000, 5));
  // Only 1,000 bytes are outstanding, so the count must stop at 0. If it went negative, the
  // 262,145 bytes that follow would not pause reading.
  ack(opened, std::numeric_limits<std::int64_t>::max());
  // Counted from zero again: pauses once more than 262,144 new bytes arrived.
  for (int i = 0; i < 4; ++i) deliver(opened, Bytes(65'536, 5));
  EXPECT_TRUE(reading(opened));
  deliver(opened, Bytes(1, 5));
  EXPECT_FALSE(reading(opened));
}

TEST_F(ReadingTest, AnAckWhileAReadIsOutstandingIssuesNoSecondRead) {
  const auto opened = open();
  deliver(opened, Bytes(100, 1));
  ack(opened, 100);
  // One read from opening and one after the 100 bytes. The second is still outstanding when the
  // ack arrives, so a third would be a duplicate.
  EXPECT_EQ(opened.connection->snapshot().receiveCount, 2u);
}

TEST_F(ReadingTest, AnAckWhileConnectingStartsNoRead) {
  const auto connecting = startConnecting();
  // A connection that is still connecting already has a known id, so the ack is accepted although
  // there is nothing to acknowledge.
  EXPECT_EQ(host.callSync("ack", {connecting.id, std::int64_t{10}}),
            std::optional(std::monostate{}));
  ASSERT_TRUE(connecting.connection->flushQueue());
  EXPECT_EQ(connecting.connection->snapshot().receiveCount, 0u);
  connecting.connection->reportState({StateKind::ready, {}});
  ASSERT_TRUE(isResolution(host.waitForOutcome(connecting.call), connecting.id));
  // The promise may resolve before the first read is issued, so the queue is flushed before
  // counting.
  ASSERT_TRUE(connecting.connection->flushQueue());
  EXPECT_EQ(connecting.connection->snapshot().receiveCount, 1u);
}

TEST_F(ReadingTest, AckAndCloseOfAnUnknownIdAreAbsent) {
  const auto opened = open();
  // Includes opened.id + 1, the id the next connect would get, to show that ids not yet handed out
  // are unknown too.
  for (const std::int64_t id : {std::int64_t{0}, std::int64_t{-1}, opened.id + 1,
                                std::numeric_limits<std::int64_t>::min()}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(host.callSync("ack", {id, std::int64_t{1}}), std::nullopt);
    EXPECT_EQ(host.callSync("close", {id}), std::nullopt);
  }
  // Lets anything the calls might have queued run first, so that the checks for no event and no
  // cancel mean something.
  ASSERT_TRUE(opened.connection->flushQueue());
  EXPECT_TRUE(host.events().empty());
  EXPECT_FALSE(opened.connection->snapshot().cancelled);
}

TEST_F(ReadingTest, BytesArrivingAfterACloseAreDropped) {
  const auto opened = open();
  {
    // With the queue held, the close is requested first and the read completes after it. Both wait
    // until the scope ends and frees the queue, so the order is fixed and not a race.
    const auto blocked = opened.connection->blockQueue();
    host.callSync("close", {opened.id});
    ASSERT_TRUE(opened.connection->completeReceive(Bytes{9, 9}, true, "late error"));
  }
  ASSERT_TRUE(host.waitUntil([&] { return host.eventCountLocked("onClose") == 1; }));
  ASSERT_TRUE(opened.connection->flushQueue());
  // Neither the two bytes nor the error may show up: the close has already won, and onClose comes
  // only once.
  EXPECT_EQ(namesOf(host.events()), std::vector<std::string>{"onClose"});
  EXPECT_EQ(opened.connection->snapshot().receiveCount, 1u);
}

}  // namespace
}  // namespace socket_test
