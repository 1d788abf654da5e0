#pragma once

#include <cstdint>
#include <vector>

namespace bench::server {

// Loopback ports that accept each connection and close it at once. The
// fastest churn client connects and closes some 300,000 times a second from
// 64 threads, faster than one listening socket can accept; its accept queue
// would overflow and each dropped handshake cost the client a second. So each
// port has one listening socket per thread (SO_REUSEPORT, the kernel spreads
// the connections over them), and each thread drains its own sockets.
class ChurnListeners {
 public:
  ChurnListeners(unsigned ports, unsigned threads);

  ChurnListeners(const ChurnListeners&) = delete;
  ChurnListeners& operator=(const ChurnListeners&) = delete;

  const std::vector<std::uint16_t>& ports() const { return ports_; }

 private:
  std::vector<std::uint16_t> ports_;
};

}  // namespace bench::server
