#pragma once

#include <cstdint>

namespace testing_support {

// A port on 127.0.0.1 with a socket bound to it but no listener, so every
// connect to it is refused. The port stays reserved while the object lives.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_ = 0;
  int fd_ = -1;
};

}  // namespace testing_support
