/*
 * Sends the shared pattern over and over until the total is reached, while a pending read watches
 * for the client's end. Both chains of handlers hold a shared pointer to the session, so it lives
 * until the last of them stops.
 */
#include <algorithm>
#include <array>

#include <asio/write.hpp>

#include "bench/server/sessions.h"

namespace bench::server {
namespace {

// Writing and the wait for the client's end run side by side; the end closes
// the socket, which also ends a write that the client never took.
class HoldSession : public std::enable_shared_from_this<HoldSession> {
 public:
  HoldSession(asio::ip::tcp::socket socket, Bytes pattern, std::uint64_t total)
      : socket_(std::move(socket)), pattern_(std::move(pattern)), remaining_(total) {}

  void start() {
    writeNext();
    waitForEnd();
  }

 private:
  void writeNext() {
    // The write chain ends here without closing; the pending read keeps the session and its
    // connection alive.
    if (remaining_ == 0) return;
    // With a 1000-byte pattern and a total of 2500, the writes are 1000, 1000 and 500 bytes. The
    // pattern must not be empty, or `remaining_` would not shrink.
    const std::size_t size = static_cast<std::size_t>(
        std::min<std::uint64_t>(remaining_, pattern_->size()));
    asio::async_write(socket_, asio::buffer(pattern_->data(), size),
                      [self = shared_from_this()](const std::error_code& error, std::size_t sent) {
                        if (error) return;
                        self->remaining_ -= sent;
                        self->writeNext();
                      });
  }

  void waitForEnd() {
    socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](
                                                       const std::error_code& error, std::size_t) {
      if (!error) return self->waitForEnd();
      std::error_code ignored;
      self->socket_.close(ignored);
    });
  }

  asio::ip::tcp::socket socket_;
  const Bytes pattern_;
  std::uint64_t remaining_;
  std::array<std::uint8_t, 64> buffer_;
};

}  // namespace

void serveHold(asio::ip::tcp::socket socket, Bytes pattern, std::uint64_t total) {
  std::make_shared<HoldSession>(std::move(socket), std::move(pattern), total)->start();
}

}  // namespace bench::server
