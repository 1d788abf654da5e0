// Connecting over real TCP on the loopback interface: failures, the limit and
// the destroy hook.

#include <atomic>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/socket/direct_module.h"
#include "tests/socket/observed_network.h"
#include "tests/socket/tcp_fixture.h"
#include "tests/support/full_listener.h"
#include "tests/support/refusing_port.h"

namespace socket_test {
namespace {

using testing_support::FullListener;
using testing_support::RefusingPort;
using TcpConnectTest = TcpTest;

// Compared as a whole, so the 64 in the text has to agree with the number of connects the limit
// test makes.
const std::string limitMessage = "Too many open sockets (64); close one first";

std::string prefixFor(const std::string& hostName, std::uint16_t port) {
  return "Could not connect to " + hostName + ":" + std::to_string(port) + ": ";
}

// Accepts every connection until stopped and keeps them open.
class AcceptingServer {
 public:
  AcceptingServer() : thread_([this] { run(); }) {}
  // The thread uses the other members, so it is joined before they are destroyed. The loop sees
  // the flag after at most one accept wait of 20 ms.
  ~AcceptingServer() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t port() const { return listener_.port(); }
  std::size_t accepted() const { return accepted_; }
  // True once the peer of the `index`-th accepted connection has ended it.
  bool peerEnded(std::size_t index) {
    // run() may be growing the vector, which can move its sockets. An index not accepted yet gives
    // false, so callers can poll from the start.
    std::lock_guard lock(mutex_);
    return index < peers_.size() && peers_[index].endedByPeer(0ms);
  }

 private:
  void run() {
    while (!stop_) {
      // Accepting happens outside the lock, so peerEnded() is not held up for the length of the
      // wait.
      LoopbackSocket peer = listener_.accept(20ms);
      if (!peer.isValid()) continue;
      std::lock_guard lock(mutex_);
      peers_.push_back(std::move(peer));
      accepted_ = peers_.size();
    }
  }

  LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> accepted_{0};
  std::mutex mutex_;
  std::vector<LoopbackSocket> peers_;
  // Declared last, so the listener, flags, mutex and vector exist before the thread starts using
  // them.
  std::thread thread_;
};

TEST_F(TcpConnectTest, ARefusedPortRejectsWithTheSystemsReason) {
  RefusingPort refusing;
  const auto call = connect(refusing.port());
  EXPECT_TRUE(isRejection(
      host.waitForOutcome(call), "ERR_SOCKET_CONNECT",
      prefixFor("127.0.0.1", refusing.port()) + std::generic_category().message(ECONNREFUSED)));
  EXPECT_TRUE(host.events().empty());
}

TEST_F(TcpConnectTest, AnUnresolvableHostRejectsWithTheResolversReason) {
  const auto call = connect(80, 20'000, "nonexistent.invalid");
  // Waits longer than the connect's own 20 s limit, so a timeout shows up as a rejection and not
  // as a call that has not settled.
  const auto outcome = host.waitForOutcome(call, 30s);
  ASSERT_TRUE(outcome && std::holds_alternative<platform::modules::Rejection>(*outcome))
      << describe(outcome);
  const auto& rejection = std::get<platform::modules::Rejection>(*outcome);
  EXPECT_EQ(rejection.code, "ERR_SOCKET_CONNECT");
  const std::string prefix = prefixFor("nonexistent.invalid", 80);
  // Has to be fatal: substr below throws if the message is shorter than the prefix. The rest of
  // the text depends on the system's resolver and is not compared with a fixed string.
  ASSERT_EQ(rejection.message.substr(0, prefix.size()), prefix);
  const std::string reason = rejection.message.substr(prefix.size());
  EXPECT_FALSE(reason.empty());
  // A timeout carries the same code and prefix, so it is ruled out by its text.
  EXPECT_NE(reason, "timed out after 20000 ms");
}

// A host holding a NUL is rejected by the network, quoted whole, and the
// listener's first connection is a later control one.
TEST_F(TcpConnectTest, AHostHoldingANulRejectsWithoutConnecting) {
  using namespace std::string_literals;
  LoopbackListener listener;
  // The s suffix keeps the characters from the NUL on, which a plain C string would lose. The name
  // spells the NUL out for the failure trace.
  const struct {
    const char* name;
    std::string host;
  } cases[] = {{"127.0.0.1\\0x", "127.0.0.1\0x"s},
               {"localhost\\0x", "localhost\0x"s},
               {"\\0", "\0"s},
               {"[::1\\0]", "[::1\0]"s}};
  for (const auto& nulHost : cases) {
    SCOPED_TRACE(nulHost.name);
    const auto call = connect(listener.port(), 20'000, nulHost.host);
    EXPECT_TRUE(isRejection(
        host.waitForOutcome(call), "ERR_SOCKET_CONNECT",
        prefixFor(nulHost.host, listener.port()) + "Host name contains a NUL character"));
  }
  // Had one of the hosts been cut at its NUL and connected, that connection would be waiting ahead
  // of this one and the bytes read below would not be "control".
  LoopbackSocket control = testing_support::connectLoopback(listener.port());
  ASSERT_TRUE(control.isValid());
  ASSERT_TRUE(control.writeAll("control"));
  LoopbackSocket first = listener.accept();
  ASSERT_TRUE(first.isValid());
  EXPECT_EQ(first.readExactly(7), (Bytes{'c', 'o', 'n', 't', 'r', 'o', 'l'}));
  EXPECT_TRUE(host.events().empty());
}

TEST_F(TcpConnectTest, APeerThatNeverAnswersTimesOut) {
  FullListener silent;
  // Without dropped connects the call could be answered and the 300 ms limit would not be what
  // ends it.
  ASSERT_TRUE(silent.dropsConnects());
  const auto call = connect(silent.port(), 300);
  EXPECT_TRUE(isRejection(host.waitForOutcome(call, 20s), "ERR_SOCKET_CONNECT",
                          prefixFor("127.0.0.1", silent.port()) + "timed out after 300 ms"));
  // Nothing is found under id 1 any more; closing a connection that is still there returns a
  // value.
  EXPECT_EQ(host.callSync("close", {std::int64_t{1}}), std::nullopt);
}

TEST_F(TcpConnectTest, SixtyFourConnectionsThenTheLimitThenTheNextId) {
  AcceptingServer server;
  std::vector<TestHost::CallId> calls;
  for (int i = 0; i < 64; ++i) calls.push_back(connect(server.port()));
  // Made before the 64 are awaited, so connections still being set up count towards the limit as
  // well. The outcome is read without waiting: the refusal is there as soon as the call returns.
  EXPECT_TRUE(isRejection(host.outcome(connect(server.port())), "ERR_SOCKET_LIMIT", limitMessage));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_TRUE(isResolution(host.waitForOutcome(calls[i], 20s), static_cast<std::int64_t>(i) + 1));
  }
  EXPECT_TRUE(isRejection(host.outcome(connect(server.port())), "ERR_SOCKET_LIMIT", limitMessage));

  // A connect right behind a close may still meet the limit: the slot frees
  // when the close has run on the connection's queue.
  host.callSync("close", {std::int64_t{10}});
  const auto racing = connect(server.port());
  ASSERT_TRUE(waitForClose(10));
  // Refused connects use up no id. If the racing connect was refused, the last one gets 65; if it
  // got in, it takes 65 itself and the last one gets 66.
  std::int64_t expectedId = 65;
  // A racing connect that has not settled yet was let in and goes to the else branch, where its
  // outcome is awaited.
  if (const auto outcome = host.outcome(racing);
      outcome && std::holds_alternative<platform::modules::Rejection>(*outcome)) {
    EXPECT_TRUE(isRejection(outcome, "ERR_SOCKET_LIMIT", limitMessage));
  } else {
    EXPECT_TRUE(isResolution(host.waitForOutcome(racing, 20s), expectedId++));
    // The racing connect took the slot that 10 had left, so another connection has to go before
    // the last connect fits.
    host.callSync("close", {std::int64_t{11}});
    ASSERT_TRUE(waitForClose(11));
  }
  EXPECT_TRUE(isResolution(host.waitForOutcome(connect(server.port()), 20s), expectedId));
}

// Both modules are alive together, and the third connect shows that the other module's connection
// did not advance this one's count.
TEST_F(TcpConnectTest, IdsStartAtOneInEveryModule) {
  AcceptingServer server;
  EXPECT_TRUE(isResolution(host.waitForOutcome(connect(server.port())), 1));
  TestHost other(quorvane::socket::quorvaneSocketModuleRegistration(
      platform::network::makeTcpConnectionFactory()));
  const auto call = other.callAsync(
      "connect", {std::string("127.0.0.1"), std::int64_t{server.port()}, std::int64_t{20'000}});
  EXPECT_TRUE(isResolution(other.waitForOutcome(call), 1));
  EXPECT_TRUE(isResolution(host.waitForOutcome(connect(server.port())), 2));
}

// Works on the module directly instead of through TestHost, so a test decides when the destroy
// hook runs and when the module is released. The observed network wraps the real TCP one and hands
// out the queues that connections were started on.
class TcpDestroyTest : public testing::Test {
 protected:
  std::size_t connect(std::uint16_t port) {
    return module.callAsync("connect",
                            {std::string("127.0.0.1"), std::int64_t{port}, std::int64_t{20'000}});
  }

  void SetUp() override { ASSERT_TRUE(silent.dropsConnects()); }

  AcceptingServer server;
  FullListener silent;
  std::shared_ptr<ObservedNetwork> network =
      std::make_shared<ObservedNetwork>(platform::network::makeTcpConnectionFactory());
  DirectModule module{network};
};

TEST_F(TcpDestroyTest, TheDestroyHookRejectsConnectingOnesAndClosesOpenOnes) {
  const auto first = connect(server.port());
  const auto second = connect(server.port());
  ASSERT_TRUE(isResolution(module.waitForOutcome(first), 1));
  ASSERT_TRUE(isResolution(module.waitForOutcome(second), 2));
  const auto connecting = connect(silent.port());
  // Index 2 is the third connection, the one to the silent port. Waiting for its queue makes sure
  // that the hook meets it started and still connecting.
  ASSERT_TRUE(network->waitForStartQueue(2));

  module.runDestroyHook();
  EXPECT_TRUE(isRejection(module.waitForOutcome(connecting), "ERR_SOCKET_CONNECT",
                          prefixFor("127.0.0.1", silent.port()) + "closed while connecting"));
  ASSERT_TRUE(module.waitForEvents(2));
  // The two connections close on queues of their own, so the order of their events is open. The
  // set also fails if one id closed twice and the other did not.
  std::set<std::int64_t> closed;
  for (const auto& event : module.events()) {
    EXPECT_EQ(event.name, "onClose");
    closed.insert(*idOf(event));
  }
  EXPECT_EQ(closed, (std::set<std::int64_t>{1, 2}));
  EXPECT_TRUE(eventually([&] { return server.peerEnded(0) && server.peerEnded(1); }));
  module.release();
}

TEST_F(TcpDestroyTest, ClosesAfterTheModuleIsFreedStillCancelAndRejectButSendNothing) {
  const auto open = connect(server.port());
  ASSERT_TRUE(isResolution(module.waitForOutcome(open), 1));
  const auto connecting = connect(silent.port());
  const auto openQueue = network->waitForStartQueue(0);
  const auto connectingQueue = network->waitForStartQueue(1);
  ASSERT_TRUE(openQueue && connectingQueue);
  {
    // The closes from the hook cannot run while both queues are blocked. The blockers end with
    // this scope, after the release, so the closes run with the module already gone.
    const auto blockOpen = testing_support::blockQueue(*openQueue);
    const auto blockConnecting = testing_support::blockQueue(*connectingQueue);
    module.runDestroyHook();
    module.release();
    // Work still waiting on the queues does not keep the module alive.
    EXPECT_FALSE(module.moduleExists());
  }
  EXPECT_TRUE(isRejection(module.waitForOutcome(connecting), "ERR_SOCKET_CONNECT",
                          prefixFor("127.0.0.1", silent.port()) + "closed while connecting"));
  // Seeing the peer's end first proves that the close has run, so the empty event list below is
  // not just an early look.
  EXPECT_TRUE(eventually([&] { return server.peerEnded(0); }));
  EXPECT_TRUE(module.events().empty());
}

}  // namespace
}  // namespace socket_test
