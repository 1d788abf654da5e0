/*
 * Gives network tests a plain POSIX peer on the loopback interface. LoopbackServer binds and
 * listens in its constructor, and accept() hands out a LoopbackPeer that owns its descriptor and
 * moves bytes. Waiting goes through waitFor(), which polls against a fixed deadline, so a silent
 * client ends a call instead of hanging the test. Failures show as a descriptor of -1, a false
 * result or a short read.
 */
#include "tests/network/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform::network::testing {

namespace {

// Waits for `events` on `fd` until `deadline`; false on timeout or error.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  // Recomputes the time left on every pass, so signals that interrupt poll() cannot stretch the
  // wait beyond the deadline.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    // An error or hangup on the socket also gives a positive count; the caller's send or recv then
    // reports it.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Binds a stream socket to the loopback address of `family` on port 0.
int bindLoopback(LoopbackServer::Family family, std::uint16_t& port) {
  const bool v6 = family == LoopbackServer::Family::ipv6;
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_storage address{};
  socklen_t length = 0;
  if (v6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    length = sizeof(sockaddr_in6);
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
    in4->sin_family = AF_INET;
    in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof(sockaddr_in);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  // getsockname() replaced the requested port 0 with the one the system picked, in network byte
  // order.
  port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                  : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  return fd;
}

}  // namespace

LoopbackPeer::~LoopbackPeer() { close(); }

LoopbackPeer::LoopbackPeer(LoopbackPeer&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LoopbackPeer& LoopbackPeer::operator=(LoopbackPeer&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool LoopbackPeer::writeAll(std::span<const std::uint8_t> bytes) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!bytes.empty()) {
    if (!waitFor(fd_, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE, and
    // MSG_DONTWAIT keeps the call from blocking past the deadline when less room is free than
    // `bytes` needs.
    const ssize_t written = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

std::vector<std::uint8_t> LoopbackPeer::readExactly(std::size_t count, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  while (bytes.size() < count) {
    if (!waitFor(fd_, POLLIN, deadline)) break;
    // Caps the read so that bytes past `count` stay in the socket for a later call: with 70000
    // wanted and 65536 read, at most 4464 are asked for next.
    const std::size_t wanted = std::min(sizeof chunk, count - bytes.size());
    const ssize_t got = ::recv(fd_, chunk, wanted, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

std::vector<std::uint8_t> LoopbackPeer::readUntilEnd(std::chrono::milliseconds bound) {
  // The largest size_t cannot be reached in practice, so only the end, an error or `bound` stops
  // the loop.
  return readExactly(static_cast<std::size_t>(-1), bound);
}

void LoopbackPeer::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

LoopbackServer::LoopbackServer(Family family) {
  fd_ = bindLoopback(family, port_);
  if (fd_ >= 0 && ::listen(fd_, 16) != 0) {
    ::close(std::exchange(fd_, -1));
  }
}

LoopbackServer::~LoopbackServer() {
  if (fd_ >= 0) ::close(fd_);
}

LoopbackPeer LoopbackServer::accept(std::chrono::milliseconds bound) {
  if (!waitFor(fd_, POLLIN, std::chrono::steady_clock::now() + bound)) return LoopbackPeer();
  return LoopbackPeer(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

std::uint16_t refusedPort() {
  std::uint16_t port = 0;
  const int fd = bindLoopback(LoopbackServer::Family::ipv4, port);
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace platform::network::testing
