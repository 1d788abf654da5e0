#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "tests/soak/behaviour.h"
#include "tests/soak/server_sessions.h"
#include "tests/support/full_listener.h"
#include "tests/support/refusing_port.h"

namespace soak {

// The peers of the soak test, all on loopback and in this process: one port
// per behaviour on 127.0.0.1, and an echo on [::1] where the host has IPv6.
// The accepting servers run on one thread of their own.
class LoopbackServers {
 public:
  LoopbackServers();
  ~LoopbackServers();
  LoopbackServers(const LoopbackServers&) = delete;
  LoopbackServers& operator=(const LoopbackServers&) = delete;

  std::uint16_t port(Behaviour behaviour) const;
  std::optional<std::uint16_t> ipv6EchoPort() const { return ipv6EchoPort_; }
  bool neverAcceptDropsConnects() const { return neverAccepting_.dropsConnects(); }

  // Closes every accepted connection and waits until that has happened, so
  // that no client connection is left waiting on a peer.
  void dropAllSessions();

  const ServerCounters& counters() const { return counters_; }

 private:
  void listen(Behaviour behaviour, const asio::ip::tcp::endpoint& endpoint);
  void accept(asio::ip::tcp::acceptor& acceptor, Behaviour behaviour);

  asio::io_context ioContext_;
  ServerCounters counters_;
  testing_support::RefusingPort refusing_;
  testing_support::FullListener neverAccepting_;
  // Fixed once constructed.
  std::map<Behaviour, std::uint16_t> ports_;
  std::optional<std::uint16_t> ipv6EchoPort_;
  // Touched only on the servers' thread once it runs.
  std::vector<std::unique_ptr<asio::ip::tcp::acceptor>> acceptors_;
  std::set<std::shared_ptr<Session>> sessions_;
  std::thread thread_;
};

}  // namespace soak
