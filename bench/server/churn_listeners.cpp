/*
 * The constructor opens one listening socket per port for each thread, then hands each thread its
 * own list. The first socket of a port binds to a free number, which is read back so that the
 * other threads' sockets can share it. The detached threads poll their lists and close whatever
 * they accept.
 */
#include "bench/server/churn_listeners.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace bench::server {
namespace {

// A non-blocking listening socket on 127.0.0.1:port (0: a free port) that
// shares its port with the others made for it.
int listenOnLoopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // SO_REUSEPORT has to be set before bind, and on the first socket too, or the later binds to its
  // port fail.
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    throw std::runtime_error(std::string("churn listener: ") + std::strerror(errno));
  }
  return fd;
}

std::uint16_t portOf(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

void closeEveryAccepted(const std::vector<int>& fds) {
  std::vector<pollfd> wanted;
  for (const int fd : fds) wanted.push_back({fd, POLLIN, 0});
  for (;;) {
    if (::poll(wanted.data(), wanted.size(), -1) <= 0) continue;
    for (const pollfd& listener : wanted) {
      if (listener.revents == 0) continue;
      // Empties the accept queue; the non-blocking accept4 then returns -1, which ends the loop
      // and lets the next listener have its turn.
      for (int accepted;
           (accepted = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        ::close(accepted);
      }
    }
  }
}

}  // namespace

ChurnListeners::ChurnListeners(unsigned ports, unsigned threads) {
  std::vector<std::vector<int>> socketsOfThread(threads);
  for (unsigned p = 0; p < ports; ++p) {
    const int first = listenOnLoopback(0);
    ports_.push_back(portOf(first));
    // The first socket goes to thread 0, so `threads` must be at least 1. With 2 ports and 6
    // threads, each thread ends up with 2 sockets.
    socketsOfThread[0].push_back(first);
    for (unsigned t = 1; t < threads; ++t) {
      socketsOfThread[t].push_back(listenOnLoopback(ports_.back()));
    }
  }
  // The threads end with the process.
  for (auto& sockets : socketsOfThread)
    std::thread(closeEveryAccepted, std::move(sockets)).detach();
}

}  // namespace bench::server
