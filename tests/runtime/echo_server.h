#pragma once

#include <cstdint>
#include <memory>
#include <thread>

// After a standard header: Asio picks its allocation functions from the
// library's configuration macros, and every file must see the same choice.
#include <asio.hpp>

namespace runtime_test {

// A TCP server on 127.0.0.1 that sends back every byte it receives and
// closes a connection once its peer has finished sending.
class EchoServer {
 public:
  EchoServer();
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void accept();

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_;
  std::thread thread_;
};

}  // namespace runtime_test
