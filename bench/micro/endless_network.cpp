/*
 * Simulates connections that always have data, without any real traffic. Starting, receiving and
 * sending each post a block to the connection's serial queue, and the callback runs from there.
 * The queue arrives with start, so start must come before the first receive or send. All
 * connections of one network share a single read-only chunk.
 */
#include "bench/micro/endless_network.h"

#include <algorithm>
#include <optional>

#include "bench/common/pattern.h"

namespace bench {

using platform::network::Connection;
using platform::network::Error;
using platform::network::ReceivedBytes;
using platform::network::State;
using platform::network::StateKind;

namespace {

// Everything is called and completes on the connection's queue.
class EndlessConnection : public Connection,
                          public std::enable_shared_from_this<EndlessConnection> {
 public:
  explicit EndlessConnection(std::shared_ptr<const std::vector<std::uint8_t>> chunk)
      : chunk_(std::move(chunk)) {}

  void setStateUpdateHandler(StateHandler handler) override { handler_ = std::move(handler); }

  void start(platform::dispatch::SerialQueue queue) override {
    queue_ = std::move(queue);
    // The captured pointer keeps the connection alive until the block has run. The flag is read
    // inside the block, so a cancel that comes first suppresses the ready state.
    queue_->async([self = shared_from_this()] {
      if (self->handler_ && !self->cancelled_) self->handler_(State{StateKind::ready, {}});
    });
  }

  // Only sets the flag: no state is reported, and a receive still waiting in the queue then
  // completes with an error.
  void cancel() override { cancelled_ = true; }

  void receive(std::size_t, std::size_t maximumLength, ReceiveCompletion completion) override {
    queue_->async([self = shared_from_this(), maximumLength, completion = std::move(completion)] {
      if (self->cancelled_) return completion(std::nullopt, false, Error{"cancelled"});
      // A limit of 1000 on a 65536-byte chunk gives 1000 bytes, and each receive starts again at
      // the front of the chunk.
      const std::size_t size = std::min(maximumLength, self->chunk_->size());
      completion(ReceivedBytes(self->chunk_->data(), size), false, std::nullopt);
    });
  }

  // Drops the bytes and reports no error, even after a cancel.
  void send(platform::network::SharedBytes, SendCompletion completion) override {
    queue_->async([completion = std::move(completion)] { completion(std::nullopt); });
  }

 private:
  const std::shared_ptr<const std::vector<std::uint8_t>> chunk_;
  std::optional<platform::dispatch::SerialQueue> queue_;
  StateHandler handler_;
  bool cancelled_ = false;
};

}  // namespace

EndlessNetwork::EndlessNetwork(std::size_t chunkSize)
    : chunk_(std::make_shared<const std::vector<std::uint8_t>>(patternBytes(chunkSize))) {}

std::shared_ptr<Connection> EndlessNetwork::makeConnection(std::string, std::uint16_t,
                                                           platform::network::Parameters) {
  return std::make_shared<EndlessConnection>(chunk_);
}

}  // namespace bench
