/*
 * Counts and discards what a client sends, and answers with one byte when the count reaches the
 * total. Each read handler starts the next read and holds a shared pointer to the session, which
 * therefore lives until a read fails or meets the end of the stream.
 */
#include <array>

#include <asio/write.hpp>

#include "bench/server/sessions.h"

namespace bench::server {
namespace {

class DrainSession : public std::enable_shared_from_this<DrainSession> {
 public:
  DrainSession(asio::ip::tcp::socket socket, std::uint64_t total)
      : socket_(std::move(socket)), total_(total) {}

  void readNext() {
    socket_.async_read_some(
        asio::buffer(buffer_),
        [self = shared_from_this()](const std::error_code& error, std::size_t size) {
          if (error) {
            std::error_code ignored;
            self->socket_.close(ignored);
            return;
          }
          self->received_ += size;
          // Tested after a read, so a total of 0 is signalled when the first bytes arrive. The
          // flag keeps later reads from sending the mark again.
          if (!self->signalled_ && self->received_ >= self->total_) {
            self->signalled_ = true;
            asio::async_write(self->socket_, asio::buffer(receivedMark),
                              [self](const std::error_code&, std::size_t) {});
          }
          self->readNext();
        });
  }

 private:
  static constexpr std::array<char, 1> receivedMark{'k'};

  asio::ip::tcp::socket socket_;
  const std::uint64_t total_;
  std::uint64_t received_ = 0;
  bool signalled_ = false;
  std::array<std::uint8_t, 256 * 1024> buffer_;
};

}  // namespace

void serveDrain(asio::ip::tcp::socket socket, std::uint64_t total) {
  std::make_shared<DrainSession>(std::move(socket), total)->readNext();
}

}  // namespace bench::server
