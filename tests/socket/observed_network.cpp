/*
 * Wraps each connection of an inner factory so that the queue passed to start is noted before the
 * call goes on. Every connection gets an index in the order of the makeConnection calls, and that
 * index names its slot in startQueues_. A test waits on the slot with waitForStartQueue, from any
 * thread, and can then block that queue.
 */
#include "tests/socket/observed_network.h"

#include <utility>

namespace socket_test {

namespace pn = platform::network;

namespace {

class ObservedConnection final : public pn::Connection {
 public:
  ObservedConnection(std::shared_ptr<pn::Connection> inner, std::weak_ptr<ObservedNetwork> network,
                     std::size_t index)
      : inner_(std::move(inner)), network_(network), index_(index) {}

  void setStateUpdateHandler(StateHandler handler) override {
    inner_->setStateUpdateHandler(std::move(handler));
  }
  void start(platform::dispatch::SerialQueue queue) override {
    // The queue is noted before the inner start, so it is known before the connection can do any
    // work on it. It is copied here because the next line moves it away. If the network is gone,
    // the start still goes through unrecorded.
    if (auto network = network_.lock()) network->noteStart(index_, queue);
    inner_->start(std::move(queue));
  }
  void cancel() override { inner_->cancel(); }
  void receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
               ReceiveCompletion completion) override {
    inner_->receive(minimumIncompleteLength, maximumLength, std::move(completion));
  }
  void send(pn::SharedBytes content, SendCompletion completion) override {
    inner_->send(std::move(content), std::move(completion));
  }

 private:
  std::shared_ptr<pn::Connection> inner_;
  std::weak_ptr<ObservedNetwork> network_;
  std::size_t index_;
};

}  // namespace

ObservedNetwork::ObservedNetwork(std::shared_ptr<pn::ConnectionFactory> inner)
    : inner_(std::move(inner)) {}

std::shared_ptr<pn::Connection> ObservedNetwork::makeConnection(std::string host,
                                                                std::uint16_t port,
                                                                pn::Parameters parameters) {
  std::size_t index = 0;
  {
    // The lock makes index and slot one step, so connections made at the same time get different
    // slots. An empty slot means made but not yet started.
    std::lock_guard lock(mutex_);
    index = startQueues_.size();
    startQueues_.emplace_back();
  }
  // weak_from_this needs this object to be owned by a shared_ptr; otherwise the pointer is empty
  // and no start is noted.
  return std::make_shared<ObservedConnection>(
      inner_->makeConnection(std::move(host), port, parameters), weak_from_this(), index);
}

void ObservedNetwork::noteStart(std::size_t index, platform::dispatch::SerialQueue queue) {
  std::lock_guard lock(mutex_);
  startQueues_[index] = std::move(queue);
  changed_.notify_all();
}

std::optional<platform::dispatch::SerialQueue> ObservedNetwork::waitForStartQueue(
    std::size_t index, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The size is checked first because the connection may not have been made yet. It is checked
  // again below, since the wait can also end by timing out.
  changed_.wait_for(lock, timeout,
                    [&] { return index < startQueues_.size() && startQueues_[index]; });
  return index < startQueues_.size() ? startQueues_[index] : std::nullopt;
}

}  // namespace socket_test
