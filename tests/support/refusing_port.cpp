/*
 * Binds a socket without calling listen on it and holds the descriptor until destruction.
 */
#include "tests/support/refusing_port.h"

#include <unistd.h>

#include <stdexcept>

#include "tests/support/loopback_address.h"

namespace testing_support {

// port_ is declared before fd_, so its zero initializer cannot overwrite the bound port.
RefusingPort::RefusingPort() : fd_(boundLoopbackSocket(LoopbackFamily::ipv4, port_)) {
  if (fd_ < 0) throw std::runtime_error("binding a loopback port failed");
}

RefusingPort::~RefusingPort() { ::close(fd_); }

}  // namespace testing_support
