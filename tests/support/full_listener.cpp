#include "tests/support/full_listener.h"

#include <stdexcept>
#include <utility>

namespace testing_support {

FullListener::FullListener() {
  if (!listener_.isListening()) throw std::runtime_error("listening on 127.0.0.1 failed");
  // Connects until one no longer completes: from then on the queue is full
  // and the kernel drops connection requests instead of answering them.
  constexpr int maxFillers = 8;
  for (int i = 0; i < maxFillers && !dropsConnects_; ++i) {
    LoopbackSocket filler = connectLoopback(port(), 200ms);
    dropsConnects_ = !filler.isValid();
    if (filler.isValid()) fillers_.push_back(std::move(filler));
  }
}

}  // namespace testing_support
