#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

// One end of a TCP connection on the loopback interface, driven by plain
// POSIX calls. Every `timeout` bounds one wait for progress: an operation
// gives up once nothing could be read or written for that long.
class LoopbackSocket {
 public:
  LoopbackSocket() = default;
  explicit LoopbackSocket(int fd) : fd_(fd) {}
  LoopbackSocket(LoopbackSocket&& other) noexcept;
  LoopbackSocket& operator=(LoopbackSocket&& other) noexcept;
  ~LoopbackSocket();

  bool isValid() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Up to `maximum` bytes; empty at end of stream, nullopt on error or timeout.
  std::optional<std::vector<std::uint8_t>> readSome(std::size_t maximum,
                                                    std::chrono::milliseconds timeout = 20s);
  // Exactly `count` bytes, or fewer if the stream ended, failed or stalled.
  std::vector<std::uint8_t> readExactly(std::size_t count, std::chrono::milliseconds timeout = 20s);
  // Everything until the peer ends the stream or it fails; nullopt when it
  // stalls first.
  std::optional<std::vector<std::uint8_t>> readUntilEnd(std::chrono::milliseconds timeout = 20s);
  // Up to and including the first line break; nullopt when the stream ends,
  // fails or stalls first.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = 20s);

  // Writes everything; false on error or when writing stalls.
  bool writeAll(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout = 20s);
  bool writeAll(std::string_view text, std::chrono::milliseconds timeout = 20s);
  // Writes what fits without stalling longer than `stall`; the count written.
  std::size_t writeUntilStalled(std::span<const std::uint8_t> bytes,
                                std::chrono::milliseconds stall);

  // True once the other end has ended the stream (orderly or by a reset),
  // waiting at most `timeout`; pending data counts as not ended.
  bool endedByPeer(std::chrono::milliseconds timeout);
  // Closing then sends a reset instead of an orderly end.
  void resetOnClose();
  void setSendBufferSize(int bytes);
  void setReceiveBufferSize(int bytes);
  // Ends the outgoing direction (FIN); the socket can still be read.
  void shutdownSending();
  void close();

 private:
  int fd_ = -1;
};

// A client connection to 127.0.0.1:`port`; invalid when refused or not
// established within `timeout`.
LoopbackSocket connectLoopback(std::uint16_t port, std::chrono::milliseconds timeout = 20s);

}  // namespace testing_support
