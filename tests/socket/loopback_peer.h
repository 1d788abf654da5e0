#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace socket_test {

using namespace std::chrono_literals;

// One end of a TCP connection on the loopback interface, with blocking POSIX
// calls whose waits are bounded.
class PeerSocket {
 public:
  PeerSocket() = default;
  explicit PeerSocket(int fd) : fd_(fd) {}
  PeerSocket(PeerSocket&& other) noexcept;
  PeerSocket& operator=(PeerSocket&& other) noexcept;
  ~PeerSocket();

  bool isValid() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Up to `maximum` bytes; empty at end of stream, nullopt on error or timeout.
  std::optional<std::vector<std::uint8_t>> readSome(std::size_t maximum,
                                                    std::chrono::milliseconds timeout = 20s);
  // Exactly `count` bytes, or fewer if the stream ended, failed or timed out.
  std::vector<std::uint8_t> readExactly(std::size_t count, std::chrono::milliseconds timeout = 20s);
  // Reads until the peer ends the stream or it fails; false on timeout.
  bool readUntilEnd(std::vector<std::uint8_t>& into, std::chrono::milliseconds timeout = 20s);
  // Writes everything; false on error or when no progress is possible within
  // `timeout`.
  bool writeAll(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout = 20s);
  // Writes what fits without waiting longer than `stall`; the count written.
  std::size_t writeUntilStalled(std::span<const std::uint8_t> bytes,
                                std::chrono::milliseconds stall);
  // True once the other end has ended the stream (orderly or by a reset),
  // waiting at most `timeout`; pending data counts as not ended.
  bool endedByPeer(std::chrono::milliseconds timeout);
  // Closing then sends a reset instead of an orderly end.
  void resetOnClose();
  void setSendBufferSize(int bytes);
  void close();

 private:
  int fd_ = -1;
};

// A listening socket on 127.0.0.1 and a free port.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 128);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }
  // The next connection, or an invalid socket on timeout.
  PeerSocket accept(std::chrono::milliseconds timeout = 20s);
  // True once a connection waits to be accepted.
  bool hasPendingConnection(std::chrono::milliseconds timeout) const;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 that refuses connections: bound, never listening.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A plain client connection to 127.0.0.1:`port` (blocking connect).
PeerSocket connectLoopback(std::uint16_t port);

}  // namespace socket_test
