/*
 * Echoes TCP data on the loopback interface, with all handlers running on one background thread.
 * Each accepted socket gets a session that alternates between one read and one write, so its
 * single buffer is not overwritten while it is still being sent. Pending handlers hold a shared
 * pointer to their session, which lives until no operation refers to it.
 */
#include "tests/runtime/echo_server.h"

#include <array>

namespace runtime_test {

namespace {

using asio::ip::tcp;

class EchoSession : public std::enable_shared_from_this<EchoSession> {
 public:
  explicit EchoSession(tcp::socket socket) : socket_(std::move(socket)) {}

  void read() {
    socket_.async_read_some(asio::buffer(buffer_),
                            [self = shared_from_this()](std::error_code error, std::size_t count) {
                              // The peer's end of stream also arrives as an error. Returning
                              // without a new operation releases the session and thereby closes
                              // the socket.
                              if (error) {
                                std::error_code ignored;
                                self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
                                return;
                              }
                              self->write(count);
                            });
  }

 private:
  void write(std::size_t count) {
    asio::async_write(socket_, asio::buffer(buffer_.data(), count),
                      [self = shared_from_this()](std::error_code error, std::size_t) {
                        if (!error) {
                          self->read();
                        }
                      });
  }

  tcp::socket socket_;
  std::array<char, 16 * 1024> buffer_{};
};

}  // namespace

EchoServer::EchoServer()
    : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
      port_(acceptor_.local_endpoint().port()) {
  // Queued before the thread starts, because run() returns at once when there is no work.
  accept();
  thread_ = std::thread([this] { io_.run(); });
}

EchoServer::~EchoServer() {
  // Makes run() return despite the pending accept; otherwise join() would wait forever.
  io_.stop();
  thread_.join();
}

void EchoServer::accept() {
  acceptor_.async_accept([this](std::error_code error, tcp::socket socket) {
    if (error) {
      return;
    }
    std::make_shared<EchoSession>(std::move(socket))->read();
    accept();
  });
}

}  // namespace runtime_test
