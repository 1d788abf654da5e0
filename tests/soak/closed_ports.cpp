#include "tests/soak/closed_ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace soak {

namespace {

sockaddr_in loopbackAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A TCP socket bound to an ephemeral loopback port; returns the port.
std::uint16_t bindEphemeral(int socket) {
  sockaddr_in address = loopbackAddress(0);
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("bind");
  socklen_t length = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    fail("getsockname");
  }
  return ntohs(address.sin_port);
}

int newTcpSocket() {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) fail("socket");
  return socket;
}

// Starts a connect without waiting; true if it completed within `waitMs`.
bool connectsWithin(int socket, std::uint16_t port, int waitMs) {
  ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
  sockaddr_in address = loopbackAddress(port);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd descriptor{socket, POLLOUT, 0};
  if (::poll(&descriptor, 1, waitMs) != 1) return false;
  int error = 0;
  socklen_t length = sizeof error;
  ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length);
  return error == 0;
}

}  // namespace

RefusingPort::RefusingPort() : socket_(newTcpSocket()), port_(bindEphemeral(socket_)) {}

RefusingPort::~RefusingPort() { ::close(socket_); }

NeverAcceptingPort::NeverAcceptingPort() : listener_(newTcpSocket()) {
  port_ = bindEphemeral(listener_);
  if (::listen(listener_, 0) != 0) fail("listen");
  // Fills the accept queue until a connect no longer completes: from then on
  // the kernel drops connection requests instead of answering them.
  constexpr int maxFillers = 8;
  constexpr int waitMs = 200;
  for (int i = 0; i < maxFillers && !dropsConnects_; ++i) {
    const int filler = newTcpSocket();
    fillers_.push_back(filler);
    dropsConnects_ = !connectsWithin(filler, port_, waitMs);
  }
}

NeverAcceptingPort::~NeverAcceptingPort() {
  for (const int filler : fillers_) ::close(filler);
  ::close(listener_);
}

}  // namespace soak
