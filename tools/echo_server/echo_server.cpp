// A loopback TCP echo server: it listens on 127.0.0.1 on a port the system
// picks, prints that port and a line break on stdout, and sends every byte
// received on a connection back on it until the peer closes it. It runs
// until it is killed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "echo_server: %s: %s\n", what, std::strerror(errno));
  return 1;
}

// Writes all of `data`; false when the peer is gone.
bool writeAll(int socket, const char* data, ssize_t length) {
  while (length > 0) {
    const ssize_t written = send(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    length -= written;
  }
  return true;
}

// Echoes what is waiting on `socket`; false once the connection is over.
bool echo(int socket) {
  char buffer[65536];
  const ssize_t received = recv(socket, buffer, sizeof buffer, 0);
  if (received < 0 && errno == EINTR) return true;
  return received > 0 && writeAll(socket, buffer, received);
}

}  // namespace

int main() {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail("bind");
  }
  if (listen(listener, 16) != 0) return fail("listen");
  socklen_t length = sizeof address;
  if (getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return fail("getsockname");
  }
  std::printf("%u\n", static_cast<unsigned>(ntohs(address.sin_port)));
  std::fflush(stdout);

  std::vector<pollfd> sockets{{listener, POLLIN, 0}};
  for (;;) {
    if (poll(sockets.data(), sockets.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return fail("poll");
    }
    for (std::size_t i = sockets.size(); i-- > 1;) {
      if (sockets[i].revents == 0) continue;
      if (!echo(sockets[i].fd)) {
        close(sockets[i].fd);
        sockets.erase(sockets.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if (sockets[0].revents & POLLIN) {
      const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) sockets.push_back({connection, POLLIN, 0});
    }
  }
}
