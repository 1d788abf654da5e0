#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dispatch/serial_queue.h"
#include "platform/network/connection.h"

namespace socket_test {

// Passes every call on to another network layer and remembers the queue each
// connection was started on, so that a test of real connections can hold a
// connection's queue up.
class ObservedNetwork final : public platform::network::ConnectionFactory,
                              public std::enable_shared_from_this<ObservedNetwork> {
 public:
  explicit ObservedNetwork(std::shared_ptr<platform::network::ConnectionFactory> inner);

  std::shared_ptr<platform::network::Connection> makeConnection(
      std::string host, std::uint16_t port, platform::network::Parameters parameters) override;

  // The start queue of the connection made `index`-th (from 0), once started.
  std::optional<platform::dispatch::SerialQueue> waitForStartQueue(
      std::size_t index, std::chrono::milliseconds timeout = std::chrono::seconds(20));

  void noteStart(std::size_t index, platform::dispatch::SerialQueue queue);

 private:
  std::shared_ptr<platform::network::ConnectionFactory> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<platform::dispatch::SerialQueue>> startQueues_;
};

}  // namespace socket_test
