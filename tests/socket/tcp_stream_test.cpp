// Data over real TCP connections on the loopback interface.

#include <atomic>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/socket/acking_receiver.h"
#include "tests/socket/tcp_fixture.h"

namespace socket_test {
namespace {

using TcpStreamTest = TcpTest;

TEST_F(TcpStreamTest, ReceivesAStreamByteForByteUntilThePeerCloses) {
  AckingReceiver receiver(host);
  LoopbackListener listener;
  LoopbackSocket peer;
  const auto id = open(listener, peer);
  ASSERT_EQ(id, 1);
  const Bytes sent = streamBytes(0, 3 * 1024 * 1024 + 17);
  ASSERT_TRUE(peer.writeAll(sent));
  peer.close();

  ASSERT_TRUE(waitForClose(id, 60s));
  EXPECT_EQ(receiver.bytes(id), sent);
  const auto events = host.eventsFor(id);
  EXPECT_EQ(events.back().name, "onClose");
  for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i].name, "onData");
  EXPECT_EQ(host.callSync("close", {id}), std::nullopt);
}

TEST_F(TcpStreamTest, APeerThatSendsAndClosesAtOnceDeliversItsBytesThenClose) {
  AckingReceiver receiver(host);
  LoopbackListener listener;
  LoopbackSocket peer;
  const auto id = open(listener, peer);
  const Bytes hello = {'h', 'e', 'l', 'l', 'o'};
  ASSERT_TRUE(peer.writeAll(hello));
  peer.close();
  ASSERT_TRUE(waitForClose(id));
  EXPECT_EQ(receiver.bytes(id), hello);
  EXPECT_EQ(countNamed(host.events(), "onError"), 0u);
}

// The test acks as it consumes; the peer echoes whatever it reads.
TEST_F(TcpStreamTest, EchoesRandomPayloadsOfUpTo8MiBByteForByte) {
  AckingReceiver receiver(host);
  LoopbackListener listener;
  LoopbackSocket peer;
  const auto id = open(listener, peer);
  std::thread echo([&] {
    for (;;) {
      const auto chunk = peer.readSome(65'536);
      if (!chunk || chunk->empty() || !peer.writeAll(*chunk)) return;
    }
  });

  std::mt19937 random(20240611);
  Bytes sent;
  std::vector<TestHost::CallId> writes;
  while (sent.size() < 8 * 1024 * 1024) {
    const std::size_t size = std::uniform_int_distribution<std::size_t>(1, 1024 * 1024)(random);
    Bytes payload(std::min(size, 8 * 1024 * 1024 - sent.size()));
    for (auto& byte : payload) byte = static_cast<std::uint8_t>(random());
    sent.insert(sent.end(), payload.begin(), payload.end());
    writes.push_back(write(id, payload));
  }
  for (const auto call : writes) {
    EXPECT_TRUE(isResolution(host.waitForOutcome(call, 60s), std::nullopt));
  }
  EXPECT_TRUE(host.waitUntil([&] { return receiver.count(id) >= sent.size(); }, 60s));
  EXPECT_EQ(receiver.bytes(id), sent);

  EXPECT_EQ(host.callSync("close", {id}), std::optional(std::monostate{}));
  EXPECT_TRUE(waitForClose(id));
  echo.join();
  EXPECT_EQ(countNamed(host.events(), "onError"), 0u);
}

// While the bundle does not ack, reading pauses: the peer's sends back up.
// Once it acks again, the rest arrives and nothing is lost.
TEST_F(TcpStreamTest, ASlowConsumerPausesThePeerAndLosesNothing) {
  AckingReceiver receiver(host, false);
  LoopbackListener listener;
  LoopbackSocket peer;
  const auto id = open(listener, peer);
  peer.setSendBufferSize(16 * 1024);

  std::atomic<bool> stalled{false};
  std::atomic<bool> resume{false};
  std::atomic<std::size_t> total{0};
  std::thread sender([&] {
    std::size_t offset = 0;
    // Write until a write stalls once the module has the window full.
    while (offset < 256 * 1024 * 1024) {
      const Bytes block = streamBytes(offset, 65'536);
      const std::size_t written = peer.writeUntilStalled(block, 1s);
      offset += written;
      if (written < block.size() && receiver.count(id) > 262'144) break;
    }
    total = offset;
    stalled = true;
    for (int i = 0; i < 600 && !resume; ++i) std::this_thread::sleep_for(100ms);
    const Bytes rest = streamBytes(offset, 1024 * 1024);
    if (peer.writeAll(rest, 20s)) total = offset + rest.size();
    peer.close();
  });

  ASSERT_TRUE(eventually([&] { return stalled.load(); }, 120s));
  // Paused above the window, by at most one read.
  const std::size_t delivered = receiver.count(id);
  EXPECT_GT(delivered, 262'144u);
  EXPECT_LE(delivered, 262'144u + 65'536u);
  EXPECT_GT(total.load(), delivered);

  receiver.setAcking(true);
  receiver.ackAll(id);
  resume = true;
  sender.join();
  ASSERT_TRUE(waitForClose(id, 60s));
  EXPECT_EQ(receiver.bytes(id), streamBytes(0, total));
}

TEST_F(TcpStreamTest, WritesReachThePeerInCallOrderAlsoWhileConnecting) {
  LoopbackListener listener;
  const auto call = connect(listener.port());
  // The id is known in advance; these writes are handed over right behind
  // the connect, before the connection is ready.
  Bytes sent;
  std::vector<TestHost::CallId> writes;
  for (std::uint8_t i = 0; i < 64; ++i) {
    const Bytes chunk = streamBytes(i * 100'000u, 16 * 1024 + i);
    sent.insert(sent.end(), chunk.begin(), chunk.end());
    writes.push_back(write(1, chunk));
  }
  LoopbackSocket peer = listener.accept();
  ASSERT_TRUE(peer.isValid());
  EXPECT_TRUE(isResolution(host.waitForOutcome(call), 1));
  EXPECT_EQ(peer.readExactly(sent.size()), sent);
  for (const auto write : writes) {
    EXPECT_TRUE(isResolution(host.waitForOutcome(write), std::nullopt));
  }
}

// The peer ends its side and reads nothing, so the write cannot finish: the
// end of stream still ends the connection with "onClose" alone, and the
// write resolves once the close has given it up.
TEST_F(TcpStreamTest, APeerEndingItsSideWhileAWriteIsStuckClosesAndTheWriteResolves) {
  LoopbackListener listener;
  LoopbackSocket peer;
  const auto id = open(listener, peer);
  peer.setReceiveBufferSize(4096);
  const auto stuck = write(id, streamBytes(0, 32 * 1024 * 1024));
  peer.shutdownSending();

  ASSERT_TRUE(waitForClose(id));
  EXPECT_TRUE(isResolution(host.waitForOutcome(stuck), std::nullopt));
  const auto events = host.eventsFor(id);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "onClose");
  EXPECT_EQ(host.callSync("close", {id}), std::nullopt);
}

// With nothing being written, the reset reaches the outstanding read: the
// connection fails once, "onError" with the system's reason, then "onClose";
// a write after it resolves without sending.
TEST_F(TcpStreamTest, APeerResetEndsTheConnectionWithItsReason) {
  LoopbackListener listener;
  LoopbackSocket peer;
  const auto id = open(listener, peer);
  const auto sent = write(id, streamBytes(0, 512 * 1024));
  EXPECT_EQ(peer.readExactly(512 * 1024), streamBytes(0, 512 * 1024));
  EXPECT_TRUE(isResolution(host.waitForOutcome(sent), std::nullopt));
  peer.resetOnClose();
  peer.close();

  ASSERT_TRUE(waitForClose(id));
  const auto events = host.eventsFor(id);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "onError");
  EXPECT_EQ(std::get<std::string>(events[0].payload.at("message")),
            std::generic_category().message(ECONNRESET));
  EXPECT_EQ(events[1].name, "onClose");
  EXPECT_TRUE(isResolution(host.waitForOutcome(write(id, streamBytes(0, 16))), std::nullopt));
  EXPECT_EQ(host.callSync("close", {id}), std::nullopt);
}

// While writes are stuck, the reset reaches the read or the write, whichever
// meets it first; a read that comes second finds the stream ended. Either way
// the connection ends once: "onError" then "onClose", or "onClose" alone when
// that end of stream is handled before the write's failure. Every write
// resolves.
TEST_F(TcpStreamTest, APeerResetDuringWritesEndsTheConnectionOnce) {
  LoopbackListener listener;
  LoopbackSocket peer;
  const auto id = open(listener, peer);
  std::vector<TestHost::CallId> writes;
  for (int i = 0; i < 16; ++i) writes.push_back(write(id, streamBytes(0, 512 * 1024)));
  EXPECT_EQ(peer.readExactly(64 * 1024).size(), 64u * 1024);
  peer.resetOnClose();
  peer.close();

  for (const auto call : writes) {
    EXPECT_TRUE(isResolution(host.waitForOutcome(call, 60s), std::nullopt));
  }
  ASSERT_TRUE(waitForClose(id));
  const auto events = host.eventsFor(id);
  ASSERT_TRUE(events.size() == 1 || events.size() == 2) << events.size();
  if (events.size() == 2) {
    EXPECT_EQ(events[0].name, "onError");
    EXPECT_FALSE(std::get<std::string>(events[0].payload.at("message")).empty());
  }
  EXPECT_EQ(events.back().name, "onClose");
  EXPECT_EQ(host.callSync("close", {id}), std::nullopt);
}

// The close takes effect wherever the data happens to be; each round checks
// that the connection ends exactly once and that what came is a prefix.
TEST_F(TcpStreamTest, ClosesRacingWithIncomingDataEndTheConnectionOnce) {
  AckingReceiver receiver(host);
  LoopbackListener listener;
  for (const std::size_t closeAfter : {std::size_t{0}, std::size_t{1}, std::size_t{70'000},
                                       std::size_t{300'000}, std::size_t{1'000'000}}) {
    SCOPED_TRACE(closeAfter);
    LoopbackSocket peer;
    const auto id = open(listener, peer);
    std::thread sender([&] {
      for (std::size_t offset = 0; offset < 64 * 1024 * 1024; offset += 65'536) {
        if (!peer.writeAll(streamBytes(offset, 65'536), 20s)) return;
      }
    });
    ASSERT_TRUE(host.waitUntil([&] { return receiver.count(id) >= closeAfter; }, 60s));
    EXPECT_EQ(host.callSync("close", {id}), std::optional(std::monostate{}));
    ASSERT_TRUE(waitForClose(id));
    sender.join();

    const auto events = host.eventsFor(id);
    EXPECT_EQ(events.back().name, "onClose");
    for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i].name, "onData");
    const Bytes received = receiver.bytes(id);
    EXPECT_EQ(received, streamBytes(0, received.size()));
  }
  EXPECT_EQ(countNamed(host.events(), "onError"), 0u);
}

}  // namespace
}  // namespace socket_test
