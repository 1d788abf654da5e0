// The argument checks of "connect", the host given to the endpoint and the
// host quoted in its messages.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/socket/socket_test_support.h"

namespace socket_test {
namespace {

// The extremes show that the range is checked on the full 64-bit value. The low 16 bits of
// int64Max are all ones, so a port narrowed first would become 65535 and pass.
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

using ConnectArgumentsTest = ScriptedSocketTest;

// One call to "connect" with the exact message it must be refused with.
struct RefusedCall {
  std::string host;
  std::int64_t port;
  std::int64_t timeoutMs;
  std::string message;
};

// Each refusal comes before connect returns, creates nothing and takes no id.
TEST_F(ConnectArgumentsTest, RefusesBadArgumentsWithTheFirstFailingCheck) {
  // Spaces, tabs, the no-break space U+00A0 and the ideographic space U+3000 count as blank, alone
  // or mixed, so a host made up of them is treated as empty. Messages quote the number as it was
  // passed.
  const std::vector<RefusedCall> cases = {
      {"", 80, 1000, "connect: host is empty"},
      {"   ", 80, 1000, "connect: host is empty"},
      {"\t", 80, 1000, "connect: host is empty"},
      {"\u00A0", 80, 1000, "connect: host is empty"},
      {" \t\u00A0\u3000 ", 80, 1000, "connect: host is empty"},
      {"example.test", 0, 1000, "connect: port 0 is outside 1-65535"},
      {"example.test", 65536, 1000, "connect: port 65536 is outside 1-65535"},
      {"example.test", -1, 1000, "connect: port -1 is outside 1-65535"},
      {"example.test", int64Min, 1000, "connect: port -9223372036854775808 is outside 1-65535"},
      {"example.test", int64Max, 1000, "connect: port 9223372036854775807 is outside 1-65535"},
      {"example.test", 80, 0, "connect: timeoutMs must be positive, got 0"},
      {"example.test", 80, -5, "connect: timeoutMs must be positive, got -5"},
      {"example.test", 80, int64Min,
       "connect: timeoutMs must be positive, got -9223372036854775808"},
      // The order of the checks: host, then port, then timeout.
      {"", 0, 0, "connect: host is empty"},
      {"example.test", 0, 0, "connect: port 0 is outside 1-65535"},
  };
  for (const auto& refused : cases) {
    SCOPED_TRACE(testing::Message() << "host \"" << refused.host << "\" port " << refused.port
                                    << " timeoutMs " << refused.timeoutMs);
    const auto call = connect(refused.host, refused.port, refused.timeoutMs);
    EXPECT_TRUE(isRejection(host.outcome(call), "ERR_SOCKET_ARGS", refused.message));
  }
  // The refused calls left no trace: no connection was created, and the first accepted connect
  // still gets id 1.
  EXPECT_EQ(network->connectionCount(), 0u);
  const auto accepted = startConnecting();
  EXPECT_EQ(accepted.id, 1);
  // Settles the accepted connect so that the test does not end with a call pending.
  EXPECT_EQ(host.callSync("close", {std::int64_t{1}}), std::optional(std::monostate{}));
  EXPECT_TRUE(isRejection(host.waitForOutcome(accepted.call), "ERR_SOCKET_CONNECT",
                          "Could not connect to example.test:80: closed while connecting"));
  EXPECT_TRUE(host.events().empty());
}

// A host as the bundle passes it and the form the endpoint must receive.
struct AcceptedHost {
  std::string host;
  std::string endpointHost;
};

// Accepted hosts reach the endpoint without one enclosing pair of brackets;
// the connect message quotes them as passed.
TEST_F(ConnectArgumentsTest, GivesTheEndpointTheHostWithoutOneEnclosingPairOfBrackets) {
  // Brackets are removed when they are the first and the last character of a host of at least two,
  // and just once, so "[[x]]" becomes "[x]" while a lone "[" stays. "[]" passes the check for an
  // empty host, which looks at the text before the removal, and reaches the endpoint as an empty
  // string. A newline is not blank for that check, and surrounding spaces are kept.
  const std::vector<AcceptedHost> cases = {
      {"[::1]", "::1"},
      {"::1", "::1"},
      {"[]", ""},
      {"[[x]]", "[x]"},
      {" [x]", " [x]"},
      {"[x", "[x"},
      {"x]", "x]"},
      {"[", "["},
      {"]", "]"},
      {"[\u0301x]", "[\u0301x]"},  // the bracket carries a combining mark
      {"[x]\u0301", "[x]\u0301"},
      {"\n", "\n"},
      {" spaced host\t", " spaced host\t"},
  };
  for (const auto& accepted : cases) {
    SCOPED_TRACE(testing::Message() << "host \"" << accepted.host << "\"");
    const auto connecting = startConnecting(accepted.host, 8080);
    ASSERT_TRUE(connecting.connection);
    EXPECT_EQ(connecting.connection->host, accepted.endpointHost);
    EXPECT_EQ(connecting.connection->port, 8080);
    EXPECT_TRUE(connecting.connection->parameters.tcp.noDelay);
    // Closing gives a rejection without any network report, and with it a message that quotes the
    // host.
    EXPECT_EQ(host.callSync("close", {connecting.id}), std::optional(std::monostate{}));
    EXPECT_TRUE(
        isRejection(host.waitForOutcome(connecting.call), "ERR_SOCKET_CONNECT",
                    "Could not connect to " + accepted.host + ":8080: closed while connecting"));
  }
  EXPECT_TRUE(host.events().empty());
}

TEST_F(ConnectArgumentsTest, AcceptsThePortsAtTheEndsOfTheRange) {
  // These are the lowest and highest ports allowed; 0 and 65536, their neighbours, are refused
  // above. The endpoint must receive the number unchanged.
  for (const std::int64_t port : {std::int64_t{1}, std::int64_t{65535}}) {
    SCOPED_TRACE(port);
    const auto connecting = startConnecting("example.test", port);
    ASSERT_TRUE(connecting.connection);
    EXPECT_EQ(connecting.connection->port, port);
    host.callSync("close", {connecting.id});
    EXPECT_TRUE(isRejection(
        host.waitForOutcome(connecting.call), "ERR_SOCKET_CONNECT",
        "Could not connect to example.test:" + std::to_string(port) + ": closed while connecting"));
  }
}

// No state is ever reported here, so the timer is the one thing that can settle the call. Even at
// 1 ms the connection is created first and then cancelled.
TEST_F(ConnectArgumentsTest, TheSmallestTimeoutIsAcceptedAndTimesOut) {
  const auto call = connect("127.0.0.1", 9, 1);
  EXPECT_TRUE(isRejection(host.waitForOutcome(call), "ERR_SOCKET_CONNECT",
                          "Could not connect to 127.0.0.1:9: timed out after 1 ms"));
  const auto connection = network->waitForConnection(0);
  ASSERT_TRUE(connection);
  EXPECT_TRUE(connection->snapshot().cancelled);
  EXPECT_FALSE(connection->snapshot().hasStateHandler);
  // The timeout took id 1 out of the registry, and since the connect was rejected no "onClose"
  // follows.
  EXPECT_EQ(host.callSync("close", {std::int64_t{1}}), std::nullopt);
  EXPECT_TRUE(host.events().empty());
}

// So many milliseconds added to the current time cannot be held in 64 bits of nanoseconds. A
// deadline that wrapped round would fall in the past and reject the connect at once, whereas here
// it has to stay pending until the ready report resolves it.
TEST_F(ConnectArgumentsTest, TheLargestTimeoutNeverComesDue) {
  const auto connecting = startConnecting("example.test", 80, int64Max);
  ASSERT_TRUE(connecting.connection);
  connecting.connection->reportState({platform::network::StateKind::ready, std::nullopt});
  EXPECT_TRUE(isResolution(host.waitForOutcome(connecting.call), 1));
}

TEST_F(ConnectArgumentsTest, ArgumentChecksComeBeforeTheLimit) {
  // Connects still pending take up places too: none of these 64 is ever reported ready. Waiting
  // for index 63 makes sure that the last of them exists.
  for (int i = 0; i < 64; ++i) connect();
  ASSERT_NE(network->waitForConnection(63), nullptr);
  // Each of these calls would also exceed the limit, so the argument error shows which check runs
  // first. The outcomes are read without waiting because the refusals come before connect returns.
  EXPECT_TRUE(isRejection(host.outcome(connect("example.test", 0)), "ERR_SOCKET_ARGS",
                          "connect: port 0 is outside 1-65535"));
  EXPECT_TRUE(isRejection(host.outcome(connect("example.test", 80, 0)), "ERR_SOCKET_ARGS",
                          "connect: timeoutMs must be positive, got 0"));
  EXPECT_TRUE(isRejection(host.outcome(connect(" ")), "ERR_SOCKET_ARGS", "connect: host is empty"));
  // With valid arguments the same call gets as far as the limit and is refused there.
  EXPECT_TRUE(isRejection(host.outcome(connect()), "ERR_SOCKET_LIMIT",
                          "Too many open sockets (64); close one first"));
  // None of the four refused calls created a connection.
  EXPECT_EQ(network->connectionCount(), 64u);
}

}  // namespace
}  // namespace socket_test
