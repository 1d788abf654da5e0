#pragma once

#include <chrono>
#include <cstdint>

#include "tests/support/loopback_address.h"
#include "tests/support/loopback_socket.h"

namespace testing_support {

// A listening TCP socket on 127.0.0.1 or [::1] and a free port.
class LoopbackListener {
 public:
  explicit LoopbackListener(LoopbackFamily family = LoopbackFamily::ipv4, int backlog = 128);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // False when the machine has no loopback of this family.
  bool isListening() const { return fd_ >= 0; }
  LoopbackFamily family() const { return family_; }
  std::uint16_t port() const { return port_; }

  // The next connection, or an invalid socket if none came within `timeout`.
  LoopbackSocket accept(std::chrono::milliseconds timeout = 20s);

 private:
  LoopbackFamily family_;
  std::uint16_t port_ = 0;
  int fd_ = -1;
};

}  // namespace testing_support
