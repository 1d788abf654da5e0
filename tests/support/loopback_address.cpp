/*
 * Builds loopback addresses and binds TCP sockets to them. boundLoopbackSocket asks
 * loopbackAddress for port 0, binds, and reads back the port the kernel chose; the caller then
 * owns the returned descriptor.
 */
#include "tests/support/loopback_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

namespace testing_support {

LoopbackAddress loopbackAddress(LoopbackFamily family, std::uint16_t port) {
  LoopbackAddress address;
  if (family == LoopbackFamily::ipv6) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(address.storage);
    in6.sin6_family = AF_INET6;
    in6.sin6_addr = in6addr_loopback;
    in6.sin6_port = htons(port);
    address.length = sizeof in6;
  } else {
    auto& in4 = reinterpret_cast<sockaddr_in&>(address.storage);
    in4.sin_family = AF_INET;
    in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in4.sin_port = htons(port);
    address.length = sizeof in4;
  }
  return address;
}

int boundLoopbackSocket(LoopbackFamily family, std::uint16_t& port) {
  const bool v6 = family == LoopbackFamily::ipv6;
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  LoopbackAddress address = loopbackAddress(family, 0);
  // Binding port 0 makes the kernel pick a free port, and getsockname overwrites the same address
  // with it. The length goes in as the buffer size, so it has to be the one set for this family.
  if (::bind(fd, address.get(), address.length) != 0 ||
      ::getsockname(fd, address.get(), &address.length) != 0) {
    ::close(fd);
    return -1;
  }
  // The port is stored in network byte order; on failure the caller's variable keeps its old
  // value.
  port = ntohs(v6 ? reinterpret_cast<const sockaddr_in6&>(address.storage).sin6_port
                  : reinterpret_cast<const sockaddr_in&>(address.storage).sin_port);
  return fd;
}

}  // namespace testing_support
