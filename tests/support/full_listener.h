#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/loopback_listener.h"
#include "tests/support/loopback_socket.h"

namespace testing_support {

// A listener on 127.0.0.1 that never accepts and whose accept queue is kept
// full by connections of its own, so that the kernel drops further
// connection requests and a connect to it only ends by its timeout.
class FullListener {
 public:
  FullListener();

  std::uint16_t port() const { return listener_.port(); }
  // False when the kernel kept completing connections although the queue
  // should be full; a connect may then succeed.
  bool dropsConnects() const { return dropsConnects_; }

 private:
  LoopbackListener listener_{LoopbackFamily::ipv4, 0};
  std::vector<LoopbackSocket> fillers_;
  bool dropsConnects_ = false;
};

}  // namespace testing_support
