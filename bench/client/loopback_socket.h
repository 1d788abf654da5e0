#pragma once

#include <cstddef>
#include <cstdint>

namespace bench::client {

// A blocking TCP socket connected to 127.0.0.1:port; throws on failure.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(std::uint16_t port);
  ~LoopbackSocket();

  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  // Up to `size` bytes; 0 at the end of the stream. Throws on error.
  std::size_t receive(void* buffer, std::size_t size);
  // All of the bytes. Throws on error.
  void sendAll(const void* bytes, std::size_t size);

 private:
  int fd_;
};

}  // namespace bench::client
