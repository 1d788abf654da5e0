#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::network::testing {

using namespace std::chrono_literals;

// One accepted client of a LoopbackServer, on blocking POSIX calls that each
// wait at most a bounded time.
class LoopbackPeer {
 public:
  LoopbackPeer() = default;
  explicit LoopbackPeer(int fd) : fd_(fd) {}
  ~LoopbackPeer();
  LoopbackPeer(LoopbackPeer&& other) noexcept;
  LoopbackPeer& operator=(LoopbackPeer&& other) noexcept;

  bool valid() const { return fd_ >= 0; }
  bool writeAll(std::span<const std::uint8_t> bytes);
  // Reads until `count` bytes came, the stream ended or `bound` passed.
  std::vector<std::uint8_t> readExactly(std::size_t count, std::chrono::milliseconds bound = 20s);
  // Reads until the client ends its side (or resets, or `bound` passes).
  std::vector<std::uint8_t> readUntilEnd(std::chrono::milliseconds bound = 20s);
  void close();

 private:
  int fd_ = -1;
};

// A TCP listener on 127.0.0.1 or [::1] with a free port.
class LoopbackServer {
 public:
  enum class Family { ipv4, ipv6 };

  explicit LoopbackServer(Family family);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // False when the machine has no loopback of this family.
  bool listening() const { return fd_ >= 0; }
  std::uint16_t port() const { return port_; }

  // The next client, or an invalid peer if none came within `bound`.
  LoopbackPeer accept(std::chrono::milliseconds bound = 20s);

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A loopback port on which nothing listens: bound, then released unused.
std::uint16_t refusedPort();

}  // namespace platform::network::testing
