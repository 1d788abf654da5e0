/*
 * Checks that bytes cross a TCP connection intact and in order in both directions, and how end of
 * stream, pending work and a second receive are reported. Each test runs a listener and a
 * connection whose callbacks are recorded by a ConnectionProbe, waits for the completions it
 * expects and compares the snapshot with what the peer wrote or read. Server threads are joined
 * before the test reads the variables they fill, and values written on the queue are read only
 * after a drain.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio/error.hpp>

#include "platform/network/connection.h"
#include "tests/network/connection_probe.h"
#include "tests/support/loopback_listener.h"

namespace platform::network {
namespace {

using testing::ConnectionProbe;
using testing::kindsOf;
using testing_support::LoopbackListener;
using testing_support::LoopbackSocket;

constexpr std::size_t maxRead = 65536;

std::shared_ptr<Connection> connectionTo(const LoopbackListener& server) {
  Parameters parameters;
  parameters.tcp.noDelay = true;
  return makeTcpConnectionFactory()->makeConnection("127.0.0.1", server.port(), parameters);
}

bool isReady(const ConnectionProbe::Snapshot& recorded) {
  return !recorded.states.empty() && recorded.states.back().kind == StateKind::ready;
}

// Makes repeatable pseudo-random bytes from `seed`. The unsigned state wraps at 32 bits by design,
// and each byte is taken from bits 16 to 23, since the lowest bits of such a generator repeat
// quickly. With seed 0 the state starts at 1, steps to 1103527590 and gives 198 as the first byte.
std::vector<std::uint8_t> patternBytes(std::size_t length, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(length);
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return bytes;
}

TEST(TcpTransfer, BytesAndEndOfStreamArriveTogether) {
  LoopbackListener server;
  ASSERT_TRUE(server.isListening());
  std::jthread serverThread([&] {
    LoopbackSocket peer = server.accept();
    peer.writeAll(std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'});
  });  // the peer closes as the thread ends
  auto probe = ConnectionProbe::make(dispatch::SerialQueue("eof"));
  auto connection = connectionTo(server);
  testing::startWithProbe(*connection, *probe);
  ASSERT_TRUE(probe->waitUntil(isReady));
  // Asking for more than the peer sends keeps the read open until the end.
  connection->receive(64, maxRead, probe->receiveCompletion());
  ASSERT_TRUE(probe->waitUntil([](const auto& recorded) { return recorded.receives.size() == 1; }));
  const auto recorded = probe->snapshot();
  // Five bytes are fewer than the 64 asked for; the end of stream releases them in the same
  // completion that sets isComplete, with no error.
  EXPECT_EQ(testing::textOf(recorded.receives[0].bytes), "hello");
  EXPECT_TRUE(recorded.receives[0].isComplete);
  EXPECT_EQ(recorded.receives[0].error, std::nullopt);
  EXPECT_EQ(recorded.offQueueCalls, 0);
}

// The peer ends its side and never reads, so the send cannot finish: the end
// of stream is reported all the same, and the cancel that follows it
// completes the stuck send once.
TEST(TcpTransfer, EndOfStreamArrivesWhileASendIsStuck) {
  LoopbackListener server;
  ASSERT_TRUE(server.isListening());
  auto probe = ConnectionProbe::make(dispatch::SerialQueue("eof-while-sending"));
  auto connection = connectionTo(server);
  testing::startWithProbe(*connection, *probe);
  LoopbackSocket peer = server.accept();
  ASSERT_TRUE(peer.isValid());
  // A small receive buffer on the peer keeps the system from absorbing much of the data sent
  // below.
  peer.setReceiveBufferSize(4096);
  ASSERT_TRUE(probe->waitUntil(isReady));
  // 33,554,432 bytes, meant to exceed what both socket buffers hold, so the send stays outstanding
  // until the cancel.
  const auto tooMuchToBuffer = std::make_shared<const std::vector<std::uint8_t>>(32 << 20, 0x5a);
  connection->send(tooMuchToBuffer, probe->sendCompletion(0));
  connection->receive(1, maxRead, probe->receiveCompletion());
  // Ends only the peer's sending half; the socket stays open, so the send is left stuck rather
  // than ended by a reset.
  peer.shutdownSending();

  ASSERT_TRUE(probe->waitUntil([](const auto& recorded) { return recorded.receives.size() == 1; }));
  // Taken before the cancel: the empty send list proves that the end of stream did not complete
  // the send.
  const auto ended = probe->snapshot();
  EXPECT_TRUE(ended.receives[0].isComplete);
  EXPECT_FALSE(ended.receives[0].hadContent);
  EXPECT_EQ(ended.receives[0].error, std::nullopt);
  EXPECT_TRUE(ended.sends.empty());

  connection->cancel();
  ASSERT_TRUE(probe->waitUntil([](const auto& recorded) { return recorded.sends.size() == 1; }));
  ASSERT_TRUE(probe->drainQueue());
  const auto recorded = probe->snapshot();
  ASSERT_EQ(recorded.sends.size(), 1u);
  EXPECT_EQ(recorded.sends[0].error, std::error_code(asio::error::operation_aborted).message());
  // The cancel must not complete the finished receive a second time.
  EXPECT_EQ(recorded.receives.size(), 1u);
  EXPECT_EQ(kindsOf(recorded.states),
            (std::vector{StateKind::preparing, StateKind::ready, StateKind::cancelled}));
  EXPECT_EQ(recorded.offQueueCalls, 0);
}

TEST(TcpTransfer, ReadsALongStreamByteForByteUntilItsEnd) {
  LoopbackListener server;
  ASSERT_TRUE(server.isListening());
  // 3,145,745 bytes: 48 full reads of 65536 leave 17 over, so even a run of full reads ends with a
  // partial one.
  const std::vector<std::uint8_t> payload = patternBytes(3 * 1024 * 1024 + 17, 7);
  std::jthread serverThread([&] {
    LoopbackSocket peer = server.accept();
    peer.writeAll(payload);
  });
  auto probe = ConnectionProbe::make(dispatch::SerialQueue("stream"));
  auto connection = connectionTo(server);
  testing::startWithProbe(*connection, *probe);
  ASSERT_TRUE(probe->waitUntil(isReady));

  // Each completion issues the next receive from the queue, as a reader does.
  std::vector<std::uint8_t> received;  // touched only on the queue
  auto readNext = std::make_shared<std::function<void()>>();
  auto completion = probe->receiveCompletion();
  // The function must not hold a strong pointer to itself: that cycle would keep it, and the
  // connection it captures, alive after the test.
  std::weak_ptr<std::function<void()>> weakReadNext = readNext;
  *readNext = [&, weakReadNext, connection, completion] {
    connection->receive(1, maxRead,
                        [&, weakReadNext, completion](auto content, bool isComplete, auto error) {
                          // Copies the bytes before recording the result, because recording the
                          // last result is what wakes the test.
                          if (content)
                            received.insert(received.end(), content->begin(), content->end());
                          completion(content, isComplete, error);
                          const auto next = weakReadNext.lock();
                          // The next receive is issued from the completion of this one, since a
                          // second outstanding receive is refused. Nothing follows the end or an
                          // error, which ends the chain.
                          if (next && !isComplete && !error) (*next)();
                        });
  };
  // Starts the chain on the queue, so `received` is touched by queue jobs only and needs no lock.
  probe->queue().async([readNext] { (*readNext)(); });
  ASSERT_TRUE(probe->waitUntil([](const auto& recorded) {
    return !recorded.receives.empty() &&
           (recorded.receives.back().isComplete || recorded.receives.back().error);
  }));
  // The drain also orders the queue's last write to `received` before the comparison below.
  ASSERT_TRUE(probe->drainQueue());
  const auto recorded = probe->snapshot();
  EXPECT_EQ(recorded.receives.back().error, std::nullopt);
  EXPECT_TRUE(recorded.receives.back().isComplete);
  for (const auto& result : recorded.receives) EXPECT_LE(result.bytes.size(), maxRead);
  EXPECT_TRUE(received == payload) << received.size() << " of " << payload.size() << " bytes";
  EXPECT_EQ(recorded.offQueueCalls, 0);
}

TEST(TcpTransfer, SendsReachThePeerInCallOrder) {
  LoopbackListener server;
  ASSERT_TRUE(server.isListening());
  constexpr int sendCount = 300;
  std::vector<SharedBytes> payloads;
  std::vector<std::uint8_t> expected;
  // For i = 0 the length is 0, since the test for 50 comes first; 7 gives 200,000 and 136 gives
  // 136 * 37 % 5000 = 32. Over the 300 sends that makes 6 empty and 42 large ones.
  for (int i = 0; i < sendCount; ++i) {
    // Some empty, some small, some larger than a socket buffer's worth.
    const std::size_t length =
        i % 50 == 0 ? 0 : (i % 7 == 0 ? 200'000 : static_cast<std::size_t>(i * 37 % 5000));
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(
        patternBytes(length, static_cast<std::uint32_t>(i)));
    expected.insert(expected.end(), bytes->begin(), bytes->end());
    payloads.push_back(std::move(bytes));
  }
  std::vector<std::uint8_t> arrived;
  std::jthread serverThread([&] {
    LoopbackSocket peer = server.accept();
    arrived = peer.readExactly(expected.size());
  });
  auto probe = ConnectionProbe::make(dispatch::SerialQueue("sends"));
  auto connection = connectionTo(server);
  testing::startWithProbe(*connection, *probe);
  ASSERT_TRUE(probe->waitUntil(isReady));
  for (int i = 0; i < sendCount; ++i) connection->send(payloads[i], probe->sendCompletion(i));
  ASSERT_TRUE(
      probe->waitUntil([](const auto& recorded) { return recorded.sends.size() == sendCount; }));
  // Completed sends do not prove that the peer has read the bytes yet, so the peer's thread is
  // joined first.
  serverThread.join();
  ASSERT_TRUE(probe->drainQueue());
  const auto recorded = probe->snapshot();
  ASSERT_EQ(recorded.sends.size(), static_cast<std::size_t>(sendCount));
  for (int i = 0; i < sendCount; ++i) {
    EXPECT_EQ(recorded.sends[i].index, i);
    EXPECT_EQ(recorded.sends[i].error, std::nullopt);
  }
  EXPECT_TRUE(arrived == expected) << arrived.size() << " of " << expected.size() << " bytes";
  EXPECT_EQ(recorded.offQueueCalls, 0);
}

TEST(TcpTransfer, SendsFromSeveralThreadsWhileConnectingKeepEachThreadsOrder) {
  LoopbackListener server;
  ASSERT_TRUE(server.isListening());
  constexpr int threadCount = 4;
  constexpr int messagesEach = 50;
  // Each message is "<thread>:<number>;" so the peer's stream shows the order.
  std::vector<std::uint8_t> arrived;
  // Summed in full before the server thread reads it; 10 messages of 4 characters and 40 of 5 make
  // 240 per thread, or 960 for four.
  std::size_t total = 0;
  std::vector<std::vector<std::string>> messages(threadCount);
  for (int t = 0; t < threadCount; ++t) {
    for (int i = 0; i < messagesEach; ++i) {
      messages[t].push_back(std::to_string(t) + ":" + std::to_string(i) + ";");
      total += messages[t].back().size();
    }
  }
  std::jthread serverThread([&] {
    LoopbackSocket peer = server.accept();
    arrived = peer.readExactly(total);
  });
  auto probe = ConnectionProbe::make(dispatch::SerialQueue("threads"));
  auto connection = connectionTo(server);
  {
    std::vector<std::jthread> senders;
    for (int t = 0; t < threadCount; ++t) {
      senders.emplace_back([&, t] {
        for (int i = 0; i < messagesEach; ++i) {
          // Gives each send its own index: thread 2, message 7 is 2 * 50 + 7 = 107.
          connection->send(testing::bytesOf(messages[t][i]),
                           probe->sendCompletion(t * messagesEach + i));
        }
      });
    }
    // Runs while the senders do, so sends may land before the start, during the connect or after
    // it.
    testing::startWithProbe(*connection, *probe);
  }
  ASSERT_TRUE(probe->waitUntil(
      [](const auto& recorded) { return recorded.sends.size() == threadCount * messagesEach; }));
  serverThread.join();
  const std::string stream = testing::textOf(arrived);
  ASSERT_EQ(stream.size(), total);
  // Next message number expected from each thread. Threads may interleave freely, yet a message
  // has to arrive whole and in its own thread's order.
  std::vector<int> nextOf(threadCount, 0);
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t end = stream.find(';', at);
    ASSERT_NE(end, std::string::npos);
    const std::string message = stream.substr(at, end + 1 - at);
    // One digit is enough, as threadCount is 4; the range checks below come before the value is
    // used as an index.
    const int t = message[0] - '0';
    ASSERT_GE(t, 0);
    ASSERT_LT(t, threadCount);
    EXPECT_EQ(message, messages[t][nextOf[t]++]);
    at = end + 1;
  }
  for (const auto& send : probe->snapshot().sends) EXPECT_EQ(send.error, std::nullopt);
  EXPECT_EQ(probe->snapshot().offQueueCalls, 0);
}

TEST(TcpTransfer, SendIssuedBeforeStartReachesThePeer) {
  LoopbackListener server;
  ASSERT_TRUE(server.isListening());
  std::vector<std::uint8_t> arrived;
  std::jthread serverThread([&] {
    LoopbackSocket peer = server.accept();
    // 5 + 0 + 5 + 1 bytes: the empty send adds nothing to the stream, but still completes in its
    // turn.
    arrived = peer.readExactly(11);
  });
  auto probe = ConnectionProbe::make(dispatch::SerialQueue("early-send"));
  auto connection = connectionTo(server);
  connection->send(testing::bytesOf("early"), probe->sendCompletion(0));
  connection->send(testing::bytesOf(""), probe->sendCompletion(1));
  connection->send(testing::bytesOf(" bird"), probe->sendCompletion(2));
  testing::startWithProbe(*connection, *probe);
  // Issued after the start, yet it has to queue behind the three that were waiting before it.
  connection->send(testing::bytesOf("!"), probe->sendCompletion(3));
  ASSERT_TRUE(probe->waitUntil([](const auto& recorded) { return recorded.sends.size() == 4; }));
  serverThread.join();
  EXPECT_EQ(testing::textOf(arrived), "early bird!");
  const auto recorded = probe->snapshot();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(recorded.sends[i].index, i);
    EXPECT_EQ(recorded.sends[i].error, std::nullopt);
  }
  // The sends waited for the connection: ready came before their completions.
  EXPECT_EQ(kindsOf(recorded.states), (std::vector{StateKind::preparing, StateKind::ready}));
  EXPECT_EQ(recorded.offQueueCalls, 0);
}

TEST(TcpTransfer, ReceiveIssuedBeforeStartWaitsForReady) {
  LoopbackListener server;
  ASSERT_TRUE(server.isListening());
  std::jthread serverThread([&] {
    LoopbackSocket peer = server.accept();
    peer.writeAll(std::vector<std::uint8_t>{'p', 'i', 'n', 'g'});
    // Keeps the peer's side open until the client closes, so the receive is not marked complete.
    peer.readUntilEnd();
  });
  auto probe = ConnectionProbe::make(dispatch::SerialQueue("early-receive"));
  auto connection = connectionTo(server);
  std::vector<StateKind> statesAtReceive;  // written on the queue, read after the drain
  auto record = probe->receiveCompletion();
  connection->receive(4, maxRead, [&, record](auto content, bool isComplete, auto error) {
    // Comes before `record` so that it shows the states at arrival; the probe's mutex is not held
    // yet, so snapshot() can lock it.
    statesAtReceive = kindsOf(probe->snapshot().states);
    record(content, isComplete, error);
  });
  testing::startWithProbe(*connection, *probe);
  ASSERT_TRUE(probe->waitUntil([](const auto& recorded) { return recorded.receives.size() == 1; }));
  ASSERT_TRUE(probe->drainQueue());
  const auto recorded = probe->snapshot();
  EXPECT_EQ(testing::textOf(recorded.receives[0].bytes), "ping");
  EXPECT_FALSE(recorded.receives[0].isComplete);
  EXPECT_EQ(recorded.receives[0].error, std::nullopt);
  EXPECT_EQ(statesAtReceive, (std::vector{StateKind::preparing, StateKind::ready}));
  EXPECT_EQ(recorded.offQueueCalls, 0);
  connection->cancel();
}

TEST(TcpTransfer, ASecondOutstandingReceiveIsRefused) {
  LoopbackListener server;
  ASSERT_TRUE(server.isListening());
  std::jthread serverThread([&] {
    LoopbackSocket peer = server.accept();
    peer.writeAll(std::vector<std::uint8_t>{'o', 'k'});
    peer.readUntilEnd();
  });
  auto probe = ConnectionProbe::make(dispatch::SerialQueue("two-receives"));
  auto connection = connectionTo(server);
  // Waits for the connection, so it is still outstanding when the second receive is issued.
  connection->receive(2, maxRead, probe->receiveCompletion());
  connection->receive(1, maxRead, probe->receiveCompletion());
  testing::startWithProbe(*connection, *probe);
  ASSERT_TRUE(probe->waitUntil([](const auto& recorded) { return recorded.receives.size() == 2; }));
  const auto recorded = probe->snapshot();
  // The refusal comes first: it needs no network.
  EXPECT_FALSE(recorded.receives[0].hadContent);
  EXPECT_TRUE(recorded.receives[0].error.has_value());
  // Index 1 holds the receive issued first: refusing the second left it untouched, and it still
  // gets both bytes.
  EXPECT_EQ(testing::textOf(recorded.receives[1].bytes), "ok");
  EXPECT_EQ(recorded.receives[1].error, std::nullopt);
  EXPECT_EQ(recorded.offQueueCalls, 0);
  connection->cancel();
}

}  // namespace
}  // namespace platform::network
