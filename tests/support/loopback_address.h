#pragma once

#include <sys/socket.h>

#include <cstdint>

namespace testing_support {

enum class LoopbackFamily { ipv4, ipv6 };

// 127.0.0.1 or [::1] with a port, ready for bind() or connect().
struct LoopbackAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

LoopbackAddress loopbackAddress(LoopbackFamily family, std::uint16_t port);

// A TCP socket bound to a free loopback port of `family`, which lands in
// `port`; -1 when the machine has no such loopback.
int boundLoopbackSocket(LoopbackFamily family, std::uint16_t& port);

}  // namespace testing_support
