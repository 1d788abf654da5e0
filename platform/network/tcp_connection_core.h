#pragma once

#include <atomic>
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

// The working part of a TCP connection. Its state belongs to the strand of
// the queue given to `start`: only handlers on that strand touch it. Public
// operations may come from any thread; once started they post their work to
// the strand, before that they wait in `beforeStart_` and `start` hands them
// over in call order. One read and one write are in flight at most; the
// completion of each starts the next. In-flight operations hold the core
// through shared_from_this, so it outlives its handle until they complete.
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

  // Work for the strand. What waits for `start` does not hold the core, so
  // that a connection dropped unstarted is freed with what waits.
  using Step = std::function<void(TcpConnectionCore&)>;

  // Runs `step` on the strand, or holds it until `start` if not started.
  void onStrand(Step step);
  void post(Step step);
  const dispatch::Strand& strand() const;

  // These run on the strand.
  void begin();
  void abandon();
  void takeReceive(PendingReceive receive);
  void takeSend(PendingSend send);
  void resolve();
  void onResolved(const std::error_code& error,
                  const asio::ip::tcp::resolver::results_type& results);
  void onConnected(const std::error_code& error);
  void fail(const Error& error);
  void pump();
  void startRead();
  void onRead(const std::error_code& error, std::size_t length);
  void startWrite();
  void onWritten(const std::error_code& error);
  std::optional<Error> failureOf(const std::error_code& error) const;
  void reportState(const State& state);

  const std::string host_;
  const std::uint16_t port_;
  const Parameters parameters_;

  // Guards the state handler, the queue and the calls made before `start`.
  std::mutex mutex_;
  Connection::StateHandler stateHandler_;
  std::optional<dispatch::SerialQueue> queue_;  // set once, by start
  std::vector<Step> beforeStart_;
  // Set by `cancel` at once, so that no `ready` is reported after it returns
  // even while its work still waits for the strand.
  std::atomic<bool> cancelRequested_ = false;

  // Touched only on the strand. The resolver and the socket are made by
  // `start` on the queue's io_context, before any work reaches the strand.
  std::optional<asio::ip::tcp::resolver> resolver_;
  std::optional<asio::ip::tcp::socket> socket_;
  Phase phase_ = Phase::idle;
  std::optional<Error> failure_;
  std::optional<PendingReceive> receive_;
  bool readInFlight_ = false;
  std::deque<PendingSend> sends_;
  bool writeInFlight_ = false;
  std::vector<std::uint8_t> readBuffer_;
};

}  // namespace platform::network
