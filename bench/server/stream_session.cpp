/*
 * Sends the shared pattern repeatedly until the total is reached, then shuts down and closes the
 * connection. Each write's handler holds the session and starts the next write, so a failed write
 * ends the chain and releases the session with its socket.
 */
#include <algorithm>

#include <asio/write.hpp>

#include "bench/server/sessions.h"

namespace bench::server {
namespace {

class StreamSession : public std::enable_shared_from_this<StreamSession> {
 public:
  StreamSession(asio::ip::tcp::socket socket, Bytes pattern, std::uint64_t total)
      : socket_(std::move(socket)), pattern_(std::move(pattern)), remaining_(total) {}

  void writeNext() {
    if (remaining_ == 0) {
      std::error_code ignored;
      socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
      socket_.close(ignored);
      return;
    }
    // The last write is cut to what is left: for a total of 2500 and a 1000-byte pattern, 500
    // bytes. An empty pattern would make no progress.
    const std::size_t size = static_cast<std::size_t>(
        std::min<std::uint64_t>(remaining_, pattern_->size()));
    asio::async_write(socket_, asio::buffer(pattern_->data(), size),
                      [self = shared_from_this()](const std::error_code& error, std::size_t sent) {
                        if (error) return;
                        self->remaining_ -= sent;
                        self->writeNext();
                      });
  }

 private:
  asio::ip::tcp::socket socket_;
  const Bytes pattern_;
  std::uint64_t remaining_;
};

}  // namespace

void serveStream(asio::ip::tcp::socket socket, Bytes pattern, std::uint64_t total) {
  std::make_shared<StreamSession>(std::move(socket), std::move(pattern), total)->writeNext();
}

}  // namespace bench::server
