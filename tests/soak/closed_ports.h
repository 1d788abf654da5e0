#pragma once

#include <cstdint>
#include <vector>

namespace soak {

// A loopback port that has a socket bound to it but no listener, so every
// connect to it is refused. The port stays reserved while the object lives.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

// A loopback listener that never accepts and whose accept queue is kept full
// by connections of its own, so that the kernel drops further connection
// requests and a connect to it only ends by its timeout.
class NeverAcceptingPort {
 public:
  NeverAcceptingPort();
  ~NeverAcceptingPort();
  NeverAcceptingPort(const NeverAcceptingPort&) = delete;
  NeverAcceptingPort& operator=(const NeverAcceptingPort&) = delete;

  std::uint16_t port() const { return port_; }
  // False when the kernel kept completing connections although the queue
  // should be full; a connect may then succeed.
  bool dropsConnects() const { return dropsConnects_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
  bool dropsConnects_ = false;
};

}  // namespace soak
