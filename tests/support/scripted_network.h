#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/serial_queue.h"
#include "platform/network/connection.h"

namespace testing_support {

// Occupies `queue` until the returned handle is dropped, so that work queued
// meanwhile waits behind it (for at most a minute).
std::shared_ptr<void> blockQueue(const platform::dispatch::SerialQueue& queue);

// The error with which a cancel completes outstanding receives and sends.
inline const std::string scriptedCancelText = "Operation canceled";

// A network connection that a test drives by hand. It records what its user
// asks of it and delivers, on the queue it was started on, the state reports
// and completions the test scripts. Everything is thread-safe; callbacks run
// without any lock held.
class ScriptedConnection final : public platform::network::Connection,
                                 public std::enable_shared_from_this<ScriptedConnection> {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // What the connection has seen so far, copied under its lock.
  struct Snapshot {
    bool started = false;
    bool cancelled = false;
    bool hasStateHandler = false;
    bool receiveOutstanding = false;
    std::size_t receiveCount = 0;   // receives issued
    std::size_t minimumLength = 0;  // lengths of the latest receive
    std::size_t maximumLength = 0;
    std::size_t sendCount = 0;  // sends issued
    std::size_t sendsOutstanding = 0;
    std::size_t posted = 0;               // state reports and completions scripted
    std::size_t deliveries = 0;           // ... and run
    std::size_t offQueueCalls = 0;        // calls after start that were not on the queue
    std::size_t offQueueDeliveries = 0;   // deliveries that did not run on the queue
    std::size_t overlappingReceives = 0;  // receives issued while one was outstanding
  };

  ScriptedConnection(std::string host, std::uint16_t port,
                     platform::network::Parameters parameters);

  const std::string host;
  const std::uint16_t port;
  const platform::network::Parameters parameters;

  // platform::network::Connection
  void setStateUpdateHandler(StateHandler handler) override;
  void start(platform::dispatch::SerialQueue queue) override;
  void cancel() override;
  void receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
               ReceiveCompletion completion) override;
  void send(platform::network::SharedBytes content, SendCompletion completion) override;

  Snapshot snapshot() const;
  // The queue given to start, once started.
  std::optional<platform::dispatch::SerialQueue> startQueue() const;
  // The content of every send, in the order issued.
  std::vector<Bytes> sentContents() const;

  // Waits until `condition` holds for the snapshot, re-checking it on every
  // change; false on timeout.
  bool waitUntil(const std::function<bool(const Snapshot&)>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Scripting, from any thread. Each delivery is posted onto the start queue
  // (held until start when not started yet).
  void reportState(platform::network::State state);
  // Cancels as something other than the connection's user would: reports
  // `cancelled` to the installed handler, then ends what is outstanding.
  void cancelFromOutside();
  // Completes the outstanding receive; false if there is none.
  bool completeReceive(std::optional<Bytes> content, bool isComplete = false,
                       std::optional<std::string> errorText = std::nullopt);
  // Completes the oldest outstanding send; false if there is none.
  bool completeSend(std::optional<std::string> errorText = std::nullopt);

  // Waits until every state report and completion scripted so far has run.
  bool waitUntilDelivered(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Runs a marker through the start queue and waits for it, so that whatever
  // was queued there before has run; false on timeout or when not started.
  bool flushQueue(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Occupies the start queue until the returned handle is dropped, so that
  // work queued meanwhile waits behind it (for at most a minute). Null when
  // not started.
  std::shared_ptr<void> blockQueue();

 private:
  // Posts `delivery` onto the start queue, or holds it until start.
  void postLocked(std::function<void()> delivery);
  void postToQueueLocked(std::function<void()> delivery);
  void reportStateLocked(platform::network::State state);
  void noteCallLocked();
  void cancelLocked();
  void cancelOutstandingLocked();

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Snapshot snapshot_;
  std::optional<platform::dispatch::SerialQueue> queue_;
  std::vector<std::function<void()>> heldUntilStart_;
  StateHandler stateHandler_;
  ReceiveCompletion receiveCompletion_;
  std::deque<SendCompletion> sendCompletions_;
  std::vector<Bytes> sent_;
};

// A connection factory that makes scripted connections and keeps every one,
// in the order made, for the test to drive.
class ScriptedNetwork final : public platform::network::ConnectionFactory {
 public:
  std::shared_ptr<platform::network::Connection> makeConnection(
      std::string host, std::uint16_t port, platform::network::Parameters parameters) override;

  std::size_t connectionCount() const;
  // The connection made `index`-th (from 0); waits for it, null on timeout.
  std::shared_ptr<ScriptedConnection> waitForConnection(
      std::size_t index, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::shared_ptr<ScriptedConnection>> connections_;
};

}  // namespace testing_support
