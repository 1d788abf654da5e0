#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "tests/socket/socket_test_support.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/loopback_socket.h"

namespace socket_test {

using namespace std::chrono_literals;
using testing_support::LoopbackListener;
using testing_support::LoopbackSocket;

// Plays the bundle against the module over real TCP on the loopback
// interface.
class TcpTest : public testing::Test {
 protected:
  TestHost::CallId connect(std::uint16_t port, std::int64_t timeoutMs = 20'000,
                           const std::string& hostName = "127.0.0.1") {
    return host.callAsync("connect", {hostName, std::int64_t{port}, timeoutMs});
  }

  // Connects to `listener`, accepts the peer into `peer` and returns the id
  // the connect resolved with (0 if it did not).
  std::int64_t open(LoopbackListener& listener, LoopbackSocket& peer) {
    const auto call = connect(listener.port());
    peer = listener.accept();
    EXPECT_TRUE(peer.isValid());
    const auto outcome = host.waitForOutcome(call, 20s);
    EXPECT_TRUE(resolvedId(outcome)) << describe(outcome);
    return resolvedId(outcome).value_or(0);
  }

  TestHost::CallId write(std::int64_t id, const Bytes& bytes) {
    return host.callAsync("write", {id, encode(bytes)});
  }

  bool waitForClose(std::int64_t id, std::chrono::milliseconds timeout = 20s) {
    return host.waitUntil([&] { return host.eventCountLocked("onClose", id) == 1; }, timeout);
  }

  TestHost host{quorvane::socket::quorvaneSocketModuleRegistration(
      platform::network::makeTcpConnectionFactory())};
};

}  // namespace socket_test
