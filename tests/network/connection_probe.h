#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/serial_queue.h"
#include "platform/network/connection.h"

namespace platform::network::testing {

struct ReceiveResult {
  std::vector<std::uint8_t> bytes;
  bool hadContent = false;
  bool isComplete = false;
  std::optional<std::string> error;
};

struct SendResult {
  int index = 0;
  std::optional<std::string> error;
};

struct ReportedState {
  StateKind kind;
  std::optional<std::string> error;
};

// Records every callback of a connection and whether it ran on the queue the
// connection was started on. Callbacks hold the probe, so it outlives them.
class ConnectionProbe : public std::enable_shared_from_this<ConnectionProbe> {
 public:
  struct Snapshot {
    std::vector<ReportedState> states;
    std::vector<ReceiveResult> receives;
    std::vector<SendResult> sends;
    int offQueueCalls = 0;
  };

  static std::shared_ptr<ConnectionProbe> make(dispatch::SerialQueue queue);

  const dispatch::SerialQueue& queue() const { return queue_; }

  Connection::StateHandler stateHandler();
  Connection::ReceiveCompletion receiveCompletion();
  Connection::SendCompletion sendCompletion(int index);

  // Waits, at most a bounded time, until `done` holds for what was recorded.
  bool waitUntil(const std::function<bool(const Snapshot&)>& done);
  // Waits until everything queued on the queue so far has run.
  bool drainQueue();
  Snapshot snapshot();

 private:
  explicit ConnectionProbe(dispatch::SerialQueue queue) : queue_(std::move(queue)) {}
  void record(const std::function<void(Snapshot&)>& change);

  const dispatch::SerialQueue queue_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Snapshot recorded_;
};

// Starts `connection` on the probe's queue with the probe's state handler.
void startWithProbe(Connection& connection, ConnectionProbe& probe);

std::vector<StateKind> kindsOf(const std::vector<ReportedState>& states);
std::string textOf(const std::vector<std::uint8_t>& bytes);
SharedBytes bytesOf(const std::string& text);

}  // namespace platform::network::testing
