#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace host_test_support {

// One accepted TCP connection; closed with the object.
class ServerConnection {
 public:
  explicit ServerConnection(int socket) : socket_(socket) {}
  ~ServerConnection();

  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // Reads up to and including the first line break; none when the peer
  // ends the stream first or `limit` passes.
  std::optional<std::string> readLine(std::chrono::seconds limit);

  void writeAll(const std::string& bytes);

  // True once the peer has ended its stream (anything it still sends is
  // dropped); false when `limit` passes first.
  bool waitForEndOfStream(std::chrono::seconds limit);

 private:
  int socket_;
};

// A listening TCP socket on 127.0.0.1 or [::1], on a port the system picks.
class LoopbackServer {
 public:
  enum class Family { ipv4, ipv6 };

  explicit LoopbackServer(Family family);
  ~LoopbackServer();

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // False when the machine has no IPv6 loopback.
  static bool available(Family family);

  // tcp://127.0.0.1:PORT or tcp://[::1]:PORT
  std::string url() const;

  // The next connection; none when `limit` passes first.
  std::optional<int> accept(std::chrono::seconds limit);

 private:
  Family family_;
  std::uint16_t port_ = 0;  // set by the socket's initialiser, so declared before it
  int socket_ = -1;
};

}  // namespace host_test_support
