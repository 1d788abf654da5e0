#include "tests/socket/loopback_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace socket_test {

namespace {

sockaddr_in loopbackAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A TCP socket bound to a free port on 127.0.0.1.
int boundSocket(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address = loopbackAddress(0);
  socklen_t length = sizeof address;
  // Binding to port 0 lets the kernel choose a free port, and getsockname then writes the chosen
  // one into `address`. No object owns the descriptor yet, so a failure has to close it before
  // throwing.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  port = ntohs(address.sin_port);
  return fd;
}

// True also when the socket has an error or hang-up, which the caller's next socket call then
// reports. A signal restarts the full timeout. poll ignores a negative descriptor, so an invalid
// socket waits out the timeout and gives false.
bool waitFor(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd entry{fd, events, 0};
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

}  // namespace

PeerSocket::PeerSocket(PeerSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

PeerSocket& PeerSocket::operator=(PeerSocket&& other) noexcept {
  // Without this check a move onto itself would close the descriptor it is meant to keep.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

PeerSocket::~PeerSocket() { close(); }

std::optional<std::vector<std::uint8_t>> PeerSocket::readSome(std::size_t maximum,
                                                              std::chrono::milliseconds timeout) {
  if (!waitFor(fd_, POLLIN, timeout)) return std::nullopt;
  std::vector<std::uint8_t> bytes(maximum);
  ssize_t count = 0;
  do {
    count = ::recv(fd_, bytes.data(), bytes.size(), 0);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return std::nullopt;
  // A count of 0 leaves the vector empty, which callers take as end of stream. `maximum` must
  // therefore be above 0, or an open stream would look ended.
  bytes.resize(static_cast<std::size_t>(count));
  return bytes;
}

std::vector<std::uint8_t> PeerSocket::readExactly(std::size_t count,
                                                  std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> bytes;
  // Asks only for what is still missing, so bytes after `count` stay in the socket for the next
  // read. The timeout applies to each chunk, not to the whole.
  while (bytes.size() < count) {
    const auto chunk = readSome(count - bytes.size(), timeout);
    if (!chunk || chunk->empty()) break;
    bytes.insert(bytes.end(), chunk->begin(), chunk->end());
  }
  return bytes;
}

bool PeerSocket::readUntilEnd(std::vector<std::uint8_t>& into, std::chrono::milliseconds timeout) {
  for (;;) {
    // Polls here first because readSome gives nullopt for both a timeout and an error. Once the
    // socket is ready, nullopt is taken as a failure, which counts as the end.
    if (!waitFor(fd_, POLLIN, timeout)) return false;
    const auto chunk = readSome(65'536, timeout);
    if (!chunk || chunk->empty()) return true;
    into.insert(into.end(), chunk->begin(), chunk->end());
  }
}

bool PeerSocket::writeAll(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) {
  return writeUntilStalled(bytes, timeout) == bytes.size();
}

std::size_t PeerSocket::writeUntilStalled(std::span<const std::uint8_t> bytes,
                                          std::chrono::milliseconds stall) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    if (!waitFor(fd_, POLLOUT, stall)) break;
    // MSG_DONTWAIT makes send take only what fits instead of blocking past `stall`, and
    // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would end the
    // test process.
    const ssize_t count = ::send(fd_, bytes.data() + written, bytes.size() - written,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count < 0) {
      // Nothing was sent, so the loop goes back to poll, where the wait is bounded.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      break;
    }
    written += static_cast<std::size_t>(count);
  }
  return written;
}

bool PeerSocket::endedByPeer(std::chrono::milliseconds timeout) {
  if (!waitFor(fd_, POLLIN, timeout)) return false;
  std::uint8_t byte = 0;
  ssize_t count = 0;
  do {
    // Peeking leaves a pending byte in place for a later read.
    count = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (count < 0 && errno == EINTR);
  return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

void PeerSocket::resetOnClose() {
  // Lingering switched on with a time of zero makes close drop unsent data and send a reset. Call
  // this before close.
  const linger abort{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

void PeerSocket::setSendBufferSize(int bytes) {
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void PeerSocket::close() {
  // Sets fd_ to -1 as it closes, so a second close or the destructor does nothing.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

LoopbackListener::LoopbackListener(int backlog) {
  fd_ = boundSocket(port_);
  // A constructor that throws never gets its destructor run, so the descriptor is closed by hand.
  if (::listen(fd_, backlog) != 0) {
    ::close(fd_);
    throw std::runtime_error("listen failed");
  }
}

LoopbackListener::~LoopbackListener() { ::close(fd_); }

PeerSocket LoopbackListener::accept(std::chrono::milliseconds timeout) {
  if (!waitFor(fd_, POLLIN, timeout)) return PeerSocket();
  // If accept4 fails it returns -1, which also makes an invalid PeerSocket.
  return PeerSocket(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

bool LoopbackListener::hasPendingConnection(std::chrono::milliseconds timeout) const {
  return waitFor(fd_, POLLIN, timeout);
}

// Keeping the socket bound reserves the port, so no other listener can take it while a test
// expects a refusal.
RefusingPort::RefusingPort() { fd_ = boundSocket(port_); }

RefusingPort::~RefusingPort() { ::close(fd_); }

PeerSocket connectLoopback(std::uint16_t port) {
  PeerSocket peer(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = loopbackAddress(port);
  // If socket() failed, the descriptor is -1, connect fails too, and the caller gets an invalid
  // PeerSocket.
  if (::connect(peer.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    peer.close();
  }
  return peer;
}

}  // namespace socket_test
