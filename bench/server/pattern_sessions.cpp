/*
 * One session class serves both sending modes, and its ending decides what follows the last byte.
 * Writes form a chain in which each handler starts the next write, and the holding mode runs a
 * chain of reads beside it. The pending handlers own the session, and the pattern is shared
 * between sessions, not copied.
 */
#include <algorithm>
#include <array>

#include <asio/write.hpp>

#include "bench/server/sessions.h"

namespace bench::server {
namespace {

// Sends `total` bytes of the pattern as fast as the client takes them. A
// streaming session then closes; a holding one keeps the connection until the
// client ends it, and that end also stops a write the client never took.
class PatternSession : public std::enable_shared_from_this<PatternSession> {
 public:
  enum class Ending { closeWhenSent, holdUntilClientEnds };

  PatternSession(asio::ip::tcp::socket socket, Bytes pattern, std::uint64_t total, Ending ending)
      : socket_(std::move(socket)),
        pattern_(std::move(pattern)),
        remaining_(total),
        ending_(ending) {}

  void start() {
    writeNext();
    // A streaming session starts no read, so its write chain alone keeps it alive.
    if (ending_ == Ending::holdUntilClientEnds) waitForEnd();
  }

 private:
  void writeNext() {
    // Also reached straight from start() when the total is 0: a streaming session then closes
    // without sending anything, while a holding one just waits.
    if (remaining_ == 0) {
      if (ending_ == Ending::closeWhenSent) {
        std::error_code ignored;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        socket_.close(ignored);
      }
      return;
    }
    // Each write begins at the start of the pattern again. A total of 2500 with a 1000-byte
    // pattern goes out as 1000, 1000 and 500 bytes.
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, pattern_->size()));
    asio::async_write(socket_, asio::buffer(pattern_->data(), size),
                      [self = shared_from_this()](const std::error_code& error, std::size_t sent) {
                        // Drops this handler's reference. In a streaming session it is the last
                        // one, so the session's destruction closes the socket.
                        if (error) return;
                        self->remaining_ -= sent;
                        self->writeNext();
                      });
  }

  void waitForEnd() {
    socket_.async_read_some(asio::buffer(buffer_),
                            [self = shared_from_this()](const std::error_code& error, std::size_t) {
                              // Bytes from the client are discarded. Its end of stream arrives as
                              // an error, and closing the socket then cancels a write still in
                              // progress.
                              if (!error) return self->waitForEnd();
                              std::error_code ignored;
                              self->socket_.close(ignored);
                            });
  }

  asio::ip::tcp::socket socket_;
  const Bytes pattern_;
  std::uint64_t remaining_;
  const Ending ending_;
  std::array<std::uint8_t, 64> buffer_;
};

void serve(asio::ip::tcp::socket socket, Bytes pattern, std::uint64_t total,
           PatternSession::Ending ending) {
  std::make_shared<PatternSession>(std::move(socket), std::move(pattern), total, ending)->start();
}

}  // namespace

void serveStream(asio::ip::tcp::socket socket, Bytes pattern, std::uint64_t total) {
  serve(std::move(socket), std::move(pattern), total, PatternSession::Ending::closeWhenSent);
}

void serveHold(asio::ip::tcp::socket socket, Bytes pattern, std::uint64_t total) {
  serve(std::move(socket), std::move(pattern), total, PatternSession::Ending::holdUntilClientEnds);
}

}  // namespace bench::server
