/*
 * Checks how a TCP connection attempt ends: preparing then ready for reachable loopback hosts,
 * preparing then failed for a refused port, a host that does not resolve, an empty host and hosts
 * holding a NUL. The failing cases share failedAttempt(), which runs one attempt with a send and a
 * receive already waiting, and expectFailedWith(), which demands the same error text in the state
 * and both completions. A last test checks that a cleared state handler stays silent while the
 * connection still works.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <asio/error.hpp>

#include "platform/network/connection.h"
#include "tests/network/connection_probe.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/refusing_port.h"

namespace platform::network {
namespace {

using testing::ConnectionProbe;
using testing::kindsOf;
using testing_support::LoopbackFamily;
using testing_support::LoopbackListener;
using testing_support::LoopbackSocket;
using testing_support::RefusingPort;

Parameters noDelay() {
  Parameters parameters;
  parameters.tcp.noDelay = true;
  return parameters;
}

struct LoopbackCase {
  const char* name;
  LoopbackFamily family;
  const char* host;
  Parameters parameters;
};

class ConnectsOverLoopback : public ::testing::TestWithParam<LoopbackCase> {};

TEST_P(ConnectsOverLoopback, ReportsPreparingThenReadyOnItsQueue) {
  const LoopbackCase& param = GetParam();
  LoopbackListener server(param.family);
  // Skips rather than fails, since a machine may have no IPv6 loopback.
  if (!server.isListening()) GTEST_SKIP() << "no loopback for this address family";
  LoopbackSocket peer;
  // `peer` is declared before the thread, so it outlives the join in the thread's destructor when
  // an ASSERT leaves early.
  std::jthread serverThread([&] { peer = server.accept(); });

  auto probe = ConnectionProbe::make(dispatch::SerialQueue("connect"));
  auto connection =
      makeTcpConnectionFactory()->makeConnection(param.host, server.port(), param.parameters);
  testing::startWithProbe(*connection, *probe);

  ASSERT_TRUE(probe->waitUntil([](const auto& recorded) {
    // Stops at any state after preparing, so a failed connection shows in the comparison below at
    // once instead of using up the wait.
    return !recorded.states.empty() && recorded.states.back().kind != StateKind::preparing;
  }));
  // Joining comes before reading `peer`, which the server thread assigns without a lock.
  serverThread.join();
  EXPECT_TRUE(peer.isValid());
  const auto recorded = probe->snapshot();
  EXPECT_EQ(kindsOf(recorded.states), (std::vector{StateKind::preparing, StateKind::ready}));
  EXPECT_EQ(recorded.offQueueCalls, 0);
  connection->cancel();
}

// The case names become part of the test names, where GoogleTest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Hosts, ConnectsOverLoopback,
    ::testing::Values(LoopbackCase{"ipv4", LoopbackFamily::ipv4, "127.0.0.1", Parameters{}},
                      LoopbackCase{"ipv4NoDelay", LoopbackFamily::ipv4, "127.0.0.1", noDelay()},
                      LoopbackCase{"ipv6", LoopbackFamily::ipv6, "::1", noDelay()},
                      LoopbackCase{"localhostName", LoopbackFamily::ipv4, "localhost",
                                   Parameters{}}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs a connection that cannot be made to its end and returns what it did,
// with a send and a receive that were waiting for it.
ConnectionProbe::Snapshot failedAttempt(const std::string& host, std::uint16_t port) {
  auto probe = ConnectionProbe::make(dispatch::SerialQueue("failing"));
  auto connection = makeTcpConnectionFactory()->makeConnection(host, port, noDelay());
  // Issued before the start, so both are pending when the attempt fails and have to be completed
  // with its error.
  connection->send(testing::bytesOf("held"), probe->sendCompletion(0));
  connection->receive(1, 65536, probe->receiveCompletion());
  testing::startWithProbe(*connection, *probe);
  const bool settled = probe->waitUntil([](const auto& recorded) {
    return recorded.states.size() >= 2 && recorded.sends.size() == 1 &&
           recorded.receives.size() == 1;
  });
  // EXPECT rather than ASSERT: a fatal assertion needs a function returning void. After a timeout
  // the snapshot still shows how far the attempt got.
  EXPECT_TRUE(settled);
  EXPECT_TRUE(probe->drainQueue());
  return probe->snapshot();
}

void expectFailedWith(const ConnectionProbe::Snapshot& recorded, const std::string& text) {
  EXPECT_EQ(kindsOf(recorded.states), (std::vector{StateKind::preparing, StateKind::failed}));
  // The sizes are asserted before the indexing; a fatal failure leaves only this helper, and the
  // calling test goes on.
  ASSERT_EQ(recorded.states.size(), 2u);
  EXPECT_EQ(recorded.states[1].error, text);
  ASSERT_EQ(recorded.sends.size(), 1u);
  EXPECT_EQ(recorded.sends[0].error, text);
  ASSERT_EQ(recorded.receives.size(), 1u);
  EXPECT_EQ(recorded.receives[0].error, text);
  EXPECT_FALSE(recorded.receives[0].hadContent);
  EXPECT_EQ(recorded.offQueueCalls, 0);
}

TEST(TcpConnection, RefusedPortFailsWithTheSystemText) {
  const RefusingPort refusing;
  const auto recorded = failedAttempt("127.0.0.1", refusing.port());
  expectFailedWith(recorded, "Connection refused");
}

TEST(TcpConnection, UnresolvableHostFailsWithTheResolverText) {
  const auto recorded = failedAttempt("nonexistent.invalid", 80);
  // Asserted here as well, because the text is read before expectFailedWith() checks the count
  // itself.
  ASSERT_EQ(recorded.states.size(), 2u);
  ASSERT_TRUE(recorded.states[1].error.has_value());
  const std::string text = *recorded.states[1].error;
  // The .invalid domain is reserved and does not resolve, but which resolver error comes back
  // depends on the machine's DNS setup, so three texts are accepted.
  const std::vector<std::string> resolverTexts = {
      std::error_code(asio::error::host_not_found).message(),
      std::error_code(asio::error::host_not_found_try_again).message(),
      std::error_code(asio::error::no_data).message()};
  EXPECT_NE(std::find(resolverTexts.begin(), resolverTexts.end(), text), resolverTexts.end())
      << text;
  // Whichever text came, the waiting send and receive have to carry the same one.
  expectFailedWith(recorded, text);
}

TEST(TcpConnection, EmptyHostFailsAsHostNotFound) {
  expectFailedWith(failedAttempt("", 80), std::error_code(asio::error::host_not_found).message());
}

// A NUL ends the host for the system's calls, which would then reach the host
// named by the text before it. Such a host names no host at all: the
// connection fails before any attempt. The listener's first connection is a
// later control one, so nothing reached it before.
TEST(TcpConnection, HostsHoldingANulFailWithoutConnecting) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the NUL: the first host holds 11 characters, while a plain
  // literal would convert to just the 9 before it. `name` is the printable form for the trace.
  const struct {
    const char* name;
    std::string host;
    LoopbackFamily family;
    const char* controlHost;
  } cases[] = {
      {"127.0.0.1\\0x", "127.0.0.1\0x"s, LoopbackFamily::ipv4, "127.0.0.1"},
      {"localhost\\0x", "localhost\0x"s, LoopbackFamily::ipv4, "127.0.0.1"},
      {"\\0", "\0"s, LoopbackFamily::ipv4, "127.0.0.1"},
      {"[::1\\0]", "[::1\0]"s, LoopbackFamily::ipv6, "::1"},
  };
  for (const auto& nulHost : cases) {
    SCOPED_TRACE(nulHost.name);
    LoopbackListener server(nulHost.family);
    if (!server.isListening()) continue;  // no loopback of this family
    expectFailedWith(failedAttempt(nulHost.host, server.port()),
                     "Host name contains a NUL character");

    auto probe = ConnectionProbe::make(dispatch::SerialQueue("control"));
    auto control =
        makeTcpConnectionFactory()->makeConnection(nulHost.controlHost, server.port(), noDelay());
    control->send(testing::bytesOf("control"), probe->sendCompletion(0));
    testing::startWithProbe(*control, *probe);
    LoopbackSocket first = server.accept();
    ASSERT_TRUE(first.isValid());
    // A connection left by the failed attempt would be first in the accept queue and would not
    // deliver these 7 bytes.
    EXPECT_EQ(testing::textOf(first.readExactly(7)), "control");
    control->cancel();
  }
}

TEST(TcpConnection, ClearedHandlerHearsNothing) {
  LoopbackListener server;
  ASSERT_TRUE(server.isListening());
  std::jthread serverThread([&] {
    LoopbackSocket peer = server.accept();
    peer.readUntilEnd();
  });
  auto probe = ConnectionProbe::make(dispatch::SerialQueue("cleared"));
  auto connection =
      makeTcpConnectionFactory()->makeConnection("127.0.0.1", server.port(), noDelay());
  connection->setStateUpdateHandler(probe->stateHandler());
  connection->setStateUpdateHandler(nullptr);
  connection->start(probe->queue());
  // The send completes once the connection is ready: proof that it ran.
  connection->send(testing::bytesOf("x"), probe->sendCompletion(0));
  ASSERT_TRUE(probe->waitUntil([](const auto& recorded) { return recorded.sends.size() == 1; }));
  connection->cancel();
  // The drain gives a state callback that is already queued the chance to be recorded before the
  // list is checked.
  ASSERT_TRUE(probe->drainQueue());
  const auto recorded = probe->snapshot();
  EXPECT_TRUE(recorded.states.empty());
  EXPECT_EQ(recorded.sends[0].error, std::nullopt);
  EXPECT_EQ(recorded.offQueueCalls, 0);
}

}  // namespace
}  // namespace platform::network
