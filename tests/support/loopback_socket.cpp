/*
 * Moves bytes over a TCP socket with every wait bounded by waitForEvents. Reads and writes wait
 * for readiness, issue a non-blocking call and wait again if it was interrupted or found nothing
 * to do. readExactly, readUntilEnd and readLine build on readSome, and writeAll on
 * writeUntilStalled. An object owns its descriptor until close or a move sets fd_ to -1.
 */
#include "tests/support/loopback_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "tests/support/loopback_address.h"
#include "tests/support/readiness.h"

namespace testing_support {

namespace {

constexpr std::size_t chunkSize = 65'536;

bool retryable() { return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&& other) noexcept {
  // Without this check a self-move would close the object's own connection.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LoopbackSocket::~LoopbackSocket() { close(); }

std::optional<std::vector<std::uint8_t>> LoopbackSocket::readSome(
    std::size_t maximum, std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> bytes(maximum);
  for (;;) {
    if (!waitForEvents(fd_, POLLIN, timeout)) return std::nullopt;
    // MSG_DONTWAIT keeps the call from blocking past the timeout if the data is gone after the
    // wait; EAGAIN then leads to a new wait with the full timeout.
    const ssize_t count = ::recv(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT);
    if (count < 0 && retryable()) continue;
    if (count < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(count));
    return bytes;
  }
}

std::vector<std::uint8_t> LoopbackSocket::readExactly(std::size_t count,
                                                      std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < count) {
    // readSome allocates its maximum up front, so the chunk size caps that. For a count of 150000,
    // full reads would ask for 65536, 65536 and then 18928 bytes.
    const auto chunk = readSome(std::min(chunkSize, count - bytes.size()), timeout);
    if (!chunk || chunk->empty()) break;
    bytes.insert(bytes.end(), chunk->begin(), chunk->end());
  }
  return bytes;
}

std::optional<std::vector<std::uint8_t>> LoopbackSocket::readUntilEnd(
    std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> bytes;
  for (;;) {
    // This separate wait tells a stall from a failure, as readSome returns nullopt for both. Once
    // the socket is ready, a nullopt below is taken as the end of the stream.
    if (!waitForEvents(fd_, POLLIN, timeout)) return std::nullopt;
    const auto chunk = readSome(chunkSize, timeout);
    if (!chunk || chunk->empty()) return bytes;
    bytes.insert(bytes.end(), chunk->begin(), chunk->end());
  }
}

std::optional<std::string> LoopbackSocket::readLine(std::chrono::milliseconds timeout) {
  std::string line;
  while (line.empty() || line.back() != '\n') {
    // Reading single bytes leaves whatever follows the line break in the socket for the next read.
    const auto byte = readSome(1, timeout);
    if (!byte || byte->empty()) return std::nullopt;
    line += static_cast<char>(byte->front());
  }
  return line;
}

bool LoopbackSocket::writeAll(std::span<const std::uint8_t> bytes,
                              std::chrono::milliseconds timeout) {
  return writeUntilStalled(bytes, timeout) == bytes.size();
}

bool LoopbackSocket::writeAll(std::string_view text, std::chrono::milliseconds timeout) {
  return writeAll(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                  timeout);
}

std::size_t LoopbackSocket::writeUntilStalled(std::span<const std::uint8_t> bytes,
                                              std::chrono::milliseconds stall) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    if (!waitForEvents(fd_, POLLOUT, stall)) break;
    const ssize_t count =
        ::send(fd_, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count < 0 && retryable()) continue;
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  return written;
}

bool LoopbackSocket::endedByPeer(std::chrono::milliseconds timeout) {
  if (!waitForEvents(fd_, POLLIN, timeout)) return false;
  std::uint8_t byte = 0;
  ssize_t count = 0;
  do {
    // MSG_PEEK leaves the byte in place for later reads. A count of 1 means pending data and gives
    // false, 0 is an orderly end, and an error such as ECONNRESET counts as ended too.
    count = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (count < 0 && errno == EINTR);
  return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

void LoopbackSocket::resetOnClose() {
  // Lingering switched on with a time of zero makes close discard unsent data and send a reset.
  const linger abort{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

void LoopbackSocket::setSendBufferSize(int bytes) {
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void LoopbackSocket::setReceiveBufferSize(int bytes) {
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void LoopbackSocket::shutdownSending() { ::shutdown(fd_, SHUT_WR); }

void LoopbackSocket::close() {
  // fd_ is cleared as it is closed, so a repeated close or the destructor cannot close a
  // descriptor number reused elsewhere.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

LoopbackSocket connectLoopback(std::uint16_t port, std::chrono::milliseconds timeout) {
  LoopbackSocket client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!client.isValid()) return client;
  // Started without blocking so that the wait for the handshake is bounded.
  const LoopbackAddress address = loopbackAddress(LoopbackFamily::ipv4, port);
  if (::connect(client.fd(), address.get(), address.length) == 0) return client;
  int error = errno;
  if (error == EINPROGRESS) {
    // This value stands if the wait times out. Otherwise SO_ERROR replaces it with the outcome of
    // the handshake: 0 on success, or an error such as ECONNREFUSED, since a refused connect also
    // ends the wait.
    error = ETIMEDOUT;
    socklen_t length = sizeof error;
    if (waitForEvents(client.fd(), POLLOUT, timeout)) {
      ::getsockopt(client.fd(), SOL_SOCKET, SO_ERROR, &error, &length);
    }
  }
  if (error != 0) client.close();
  return client;
}

}  // namespace testing_support
