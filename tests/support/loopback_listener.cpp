/*
 * Turns a bound loopback socket into a listening one and hands out accepted connections as
 * LoopbackSocket objects that own their descriptors.
 */
#include "tests/support/loopback_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "tests/support/readiness.h"

namespace testing_support {

// port_ is declared before fd_, so its zero initializer runs before boundLoopbackSocket writes the
// real port into it.
LoopbackListener::LoopbackListener(LoopbackFamily family, int backlog)
    : family_(family), fd_(boundLoopbackSocket(family, port_)) {
  // A failed listen resets fd_ to -1, which makes isListening false and keeps the destructor from
  // closing it again.
  if (fd_ >= 0 && ::listen(fd_, backlog) != 0) ::close(std::exchange(fd_, -1));
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

LoopbackSocket LoopbackListener::accept(std::chrono::milliseconds timeout) {
  if (!waitForEvents(fd_, POLLIN, timeout)) return LoopbackSocket();
  return LoopbackSocket(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

}  // namespace testing_support
