/*
 * Gives tests a TCP server on the loopback address and a blocking view of each connection, with
 * time limits on accepting and reading. A server binds a port chosen by the system, url names it
 * for the client, and accept returns the connected socket. Reads wait in readable first, so a
 * silent peer leads to a failed result and not to a hang.
 */
#include "tests/host/support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace host_test_support {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Waits until `socket` is readable; false when `deadline` passes first.
bool readable(int socket, Clock::time_point deadline) {
  for (;;) {
    // The cast drops fractions, so less than one millisecond left counts as expired, and a limit
    // of zero fails without looking at the socket.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{socket, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left.count()));
    // poll also reports a hang-up or an error this way; the recv that follows then tells which it
    // is.
    if (ready > 0) return true;
    // An interrupted poll goes round again with the time left recomputed, so signals do not extend
    // the limit.
    if (ready < 0 && errno != EINTR) fail("poll");
  }
}

int bound(LoopbackServer::Family family, std::uint16_t& port) {
  const bool v6 = family == LoopbackServer::Family::ipv6;
  const int socket = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  // The zeroed storage leaves the port at 0, which asks the system for a free one; getsockname
  // below reads back the port it chose.
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (v6) {
    auto& address = reinterpret_cast<sockaddr_in6&>(storage);
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    length = sizeof address;
  } else {
    auto& address = reinterpret_cast<sockaddr_in&>(storage);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof address;
  }
  if (bind(socket, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(socket, 8) != 0 ||
      getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    close(socket);
    return -1;
  }
  port = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                  : reinterpret_cast<sockaddr_in&>(storage).sin_port);
  return socket;
}

}  // namespace

ServerConnection::~ServerConnection() { close(socket_); }

std::optional<std::string> ServerConnection::readLine(std::chrono::seconds limit) {
  // One deadline covers the whole line, so a peer that sends slowly cannot renew the limit with
  // each byte.
  const auto deadline = Clock::now() + limit;
  std::string line;
  while (line.empty() || line.back() != '\n') {
    if (!readable(socket_, deadline)) return std::nullopt;
    char byte = 0;
    // Reading single bytes leaves whatever follows the newline in the socket for the next call.
    // The newline is part of the result; a line cut off by the end of the stream gives none.
    const ssize_t received = recv(socket_, &byte, 1, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return std::nullopt;
    line += byte;
  }
  return line;
}

void ServerConnection::writeAll(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part: of 10 bytes it might take 6, and the next pass sends 4 from offset
    // 6. MSG_NOSIGNAL turns a closed peer into an error, thrown below, instead of a SIGPIPE.
    const ssize_t written = send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) fail("send");
    sent += static_cast<std::size_t>(written);
  }
}

bool ServerConnection::waitForEndOfStream(std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (!readable(socket_, deadline)) return false;
    char buffer[4096];
    const ssize_t received = recv(socket_, buffer, sizeof buffer, 0);
    if (received < 0 && errno == EINTR) continue;
    // Data before the end is discarded, and an error such as a connection reset counts as the end
    // too.
    if (received <= 0) return true;
  }
}

// bound writes port_ while socket_ is being initialised; a default initialiser would wipe that
// value if port_ were declared after socket_.
LoopbackServer::LoopbackServer(Family family) : family_(family), socket_(bound(family, port_)) {
  if (socket_ < 0) fail("listening on loopback");
}

LoopbackServer::~LoopbackServer() { close(socket_); }

bool LoopbackServer::available(Family family) {
  std::uint16_t port = 0;
  // Really binds and listens, so a family the host cannot use on loopback gives false.
  const int socket = bound(family, port);
  if (socket < 0) return false;
  close(socket);
  return true;
}

std::string LoopbackServer::url() const {
  const std::string host = family_ == Family::ipv6 ? "[::1]" : "127.0.0.1";
  return "tcp://" + host + ":" + std::to_string(port_);
}

std::optional<int> LoopbackServer::accept(std::chrono::seconds limit) {
  if (!readable(socket_, Clock::now() + limit)) return std::nullopt;
  // The caller has to close the returned descriptor, as the server keeps no record of it.
  // SOCK_CLOEXEC keeps it out of programs started meanwhile, whose copy would hold the connection
  // open.
  const int connection = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) fail("accept");
  return connection;
}

}  // namespace host_test_support
