/*
 * Wraps one blocking IPv4 TCP connection to the loopback address, which the constructor opens and
 * the destructor closes, with error returns from socket, connect, recv and send turned into
 * exceptions that carry the errno text.
 */
#include "bench/client/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace bench::client {
namespace {

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

LoopbackSocket::LoopbackSocket(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  if (fd_ < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // No-delay, as the socket module sets it on its connections.
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fail("connect");
  }
}

LoopbackSocket::~LoopbackSocket() { ::close(fd_); }

std::size_t LoopbackSocket::receive(void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t received = ::recv(fd_, buffer, size, 0);
    if (received >= 0) return static_cast<std::size_t>(received);
    // A signal that interrupts recv is no error: the loop calls it again.
    if (errno != EINTR) fail("recv");
  }
}

void LoopbackSocket::sendAll(const void* bytes, std::size_t size) {
  const auto* next = static_cast<const char*>(bytes);
  while (size > 0) {
    // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which by
    // default ends the process; with it, send returns an error that becomes an exception.
    const ssize_t sent = ::send(fd_, next, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      fail("send");
    }
    // send may take fewer bytes than offered: if it takes 40,000 of 65,536, the next call offers
    // the remaining 25,536.
    next += sent;
    size -= static_cast<std::size_t>(sent);
  }
}

}  // namespace bench::client
