#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <asio/ip/tcp.hpp>

#include "platform/dispatch/asio_executor.h"
#include "platform/network/connection.h"

namespace platform::network {

// The working part of a TCP connection. Public operations may come from any
// thread: they change the fields under `mutex_` and hand everything that
// touches the socket, and every callback, to the strand of the queue given to
// `start`. In-flight operations hold the core through shared_from_this, so it
// outlives its handle until they have completed.
class TcpConnectionCore : public std::enable_shared_from_this<TcpConnectionCore> {
 public:
  TcpConnectionCore(std::string host, std::uint16_t port, Parameters parameters);

  void setStateUpdateHandler(Connection::StateHandler handler);
  void start(dispatch::SerialQueue queue);
  void cancel();
  void receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
               Connection::ReceiveCompletion completion);
  void send(SharedBytes content, Connection::SendCompletion completion);

 private:
  enum class Phase { idle, connecting, ready, failed, cancelled };

  struct PendingReceive {
    std::size_t minimumLength;
    std::size_t maximumLength;
    Connection::ReceiveCompletion completion;
  };

  struct PendingSend {
    SharedBytes content;
    Connection::SendCompletion completion;
  };

  // An end of stream read while a write was in flight, with the length of
  // the bytes that came with it (still in `readBuffer_`).
  struct EndOfStream {
    Connection::ReceiveCompletion completion;
    std::size_t length;
  };

  using Call = std::function<void()>;

  // Caller holds `mutex_`. Runs `call` on the queue once there is one.
  void deliverLocked(Call call);
  void postToStrand(Call call);

  // These run on the strand.
  void resolve();
  void onResolved(const std::error_code& error, const asio::ip::tcp::resolver::results_type& results);
  void onConnected(const std::error_code& error);
  void fail(const Error& error);
  void onCancelled();
  void pump();
  void startRead(std::size_t minimumLength, std::size_t maximumLength);
  void onRead(const std::error_code& error, std::size_t length);
  void startWrite(const SharedBytes& content);
  void onWritten(const std::error_code& error);
  void deliverEndOfStream(const std::optional<Error>& writeError);
  void reportState(const State& state);
  const dispatch::Strand& strand() const;

  const std::string host_;
  const std::uint16_t port_;
  const Parameters parameters_;

  std::mutex mutex_;
  Connection::StateHandler stateHandler_;
  std::optional<dispatch::SerialQueue> queue_;  // set once, by start
  Phase phase_ = Phase::idle;
  std::optional<Error> failure_;
  std::optional<PendingReceive> receive_;
  bool readInFlight_ = false;
  std::deque<PendingSend> sends_;
  bool writeInFlight_ = false;
  // Completions decided before `start` gave a queue to run them on.
  std::vector<Call> heldUntilStart_;

  // Made by `start` on the queue's io_context, so that their completions come
  // on the queue's thread; touched only on the strand after that.
  std::optional<asio::ip::tcp::resolver> resolver_;
  std::optional<asio::ip::tcp::socket> socket_;

  // Touched only on the strand.
  std::vector<std::uint8_t> readBuffer_;
  std::optional<EndOfStream> endOfStreamAwaitingWrite_;
};

}  // namespace platform::network
