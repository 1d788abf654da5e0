/*
 * Plays the server side of accepted connections, with a few session classes for the different ways
 * a peer can behave. makeSession picks the class, and start() may set off a chain of asynchronous
 * operations in which one handler begins the next. A handler that meets an error calls end(),
 * which closes the socket and tells the owner through onEnd_. Each handler holds a shared pointer
 * to its session, so the session outlives its pending operations.
 */
#include "tests/soak/server_sessions.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <asio/read.hpp>
#include <asio/write.hpp>

#include "tests/soak/byte_sequence.h"

namespace soak {

void Session::close() {
  std::error_code ignored;
  socket_.close(ignored);
}

// The stream peer can have a read and a write pending together, and both may fail when the socket
// closes, so ended_ lets only the first call reach onEnd_.
void Session::end() {
  if (ended_) return;
  ended_ = true;
  close();
  onEnd_(shared_from_this());
}

namespace {

constexpr std::size_t chunkSize = 65'536;

class EchoSession final : public Session {
 public:
  using Session::Session;
  void start() override { readSome(); }

 private:
  void readSome() {
    socket_.async_read_some(
        asio::buffer(buffer_), [self = shared(), this](std::error_code error, std::size_t length) {
          if (error) return end();
          // The next read waits until the whole piece is written back, since both use buffer_; a
          // read any sooner could overwrite bytes not yet sent.
          asio::async_write(socket_, asio::buffer(buffer_.data(), length),
                            [self, this](std::error_code writeError, std::size_t) {
                              if (writeError) return end();
                              readSome();
                            });
        });
  }
  std::shared_ptr<EchoSession> shared() {
    return std::static_pointer_cast<EchoSession>(shared_from_this());
  }

  std::array<std::uint8_t, chunkSize> buffer_{};
};

class StallSession final : public Session {
 public:
  using Session::Session;
  // With no handler pending, nothing here keeps the session alive or calls end(); it lasts as long
  // as its owner holds the pointer.
  void start() override {}
};

// Sends its end of stream at once and then reads nothing, so that writes to
// it back up for good; the socket stays open until the session is closed.
class EndUnreadSession final : public Session {
 public:
  using Session::Session;
  void start() override {
    std::error_code ignored;
    socket_.set_option(asio::socket_base::receive_buffer_size(4096), ignored);
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    ++counters_.endsUnread;
  }
};

// Reads the StreamRequest, sends the requested bytes of the sequence and then
// ends as its behaviour says.
class SequenceSession final : public Session {
 public:
  SequenceSession(Behaviour behaviour, asio::ip::tcp::socket socket, ServerCounters& counters,
                  OnEnd onEnd)
      : Session(std::move(socket), counters, std::move(onEnd)), behaviour_(behaviour) {}

  void start() override {
    asio::async_read(socket_, asio::buffer(request_),
                     [self = shared(), this](std::error_code error, std::size_t) {
                       if (error) return end();
                       const StreamRequest request = StreamRequest::decode(request_);
                       sequence_.emplace(request.seed);
                       remaining_ = request.length;
                       sendMore();
                       // Only the stream keeps reading; the others close with
                       // whatever the client sent after the request unread.
                       if (behaviour_ == Behaviour::stream) discard();
                     });
  }

 private:
  void sendMore() {
    if (remaining_ == 0) return finishSending();
    // chunk_ is a member because async_write reads from it until its handler runs. A request for
    // 150'000 bytes goes out as 65'536, 65'536 and 18'928.
    chunk_ =
        sequence_->next(static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, chunkSize)));
    asio::async_write(socket_, asio::buffer(chunk_),
                      [self = shared(), this](std::error_code error, std::size_t written) {
                        if (error) return end();
                        remaining_ -= written;
                        sendMore();
                      });
  }

  void finishSending() {
    std::error_code ignored;
    switch (behaviour_) {
      case Behaviour::stream:
        // Ends its own side; the session lives on until the client ends.
        socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        return;
      case Behaviour::reset:
        // A zero linger makes the close in end() abort the connection with a reset instead of a
        // normal end, so it must be set first.
        socket_.set_option(asio::socket_base::linger(true, 0), ignored);
        ++counters_.resets;
        return end();
      default:
        ++counters_.halfCloses;
        return end();
    }
  }

  void discard() {
    socket_.async_read_some(asio::buffer(discarded_),
                            [self = shared(), this](std::error_code error, std::size_t) {
                              // The client's end of stream arrives here as an error too, which is
                              // how a stream session comes to its end.
                              if (error) return end();
                              discard();
                            });
  }

  std::shared_ptr<SequenceSession> shared() {
    return std::static_pointer_cast<SequenceSession>(shared_from_this());
  }

  const Behaviour behaviour_;
  std::array<std::uint8_t, StreamRequest::size> request_{};
  std::optional<ByteSequence> sequence_;
  std::uint64_t remaining_ = 0;
  Bytes chunk_;
  std::array<std::uint8_t, chunkSize> discarded_{};
};

}  // namespace

// Only builds the session. The caller starts it afterwards, because start() may take a shared
// pointer to its own session, which works only once make_shared has finished.
std::shared_ptr<Session> makeSession(Behaviour behaviour, asio::ip::tcp::socket socket,
                                     ServerCounters& counters, Session::OnEnd onEnd) {
  switch (behaviour) {
    case Behaviour::echo:
      return std::make_shared<EchoSession>(std::move(socket), counters, std::move(onEnd));
    case Behaviour::stall:
      return std::make_shared<StallSession>(std::move(socket), counters, std::move(onEnd));
    case Behaviour::endUnread:
      return std::make_shared<EndUnreadSession>(std::move(socket), counters, std::move(onEnd));
    default:
      return std::make_shared<SequenceSession>(behaviour, std::move(socket), counters,
                                               std::move(onEnd));
  }
}

}  // namespace soak
