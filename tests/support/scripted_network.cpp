/*
 * Simulates network connections: user calls are recorded in snapshot_, and completions are parked
 * until the test or a cancel ends them. State reports and completions go through postLocked, which
 * counts them and puts them on the start queue, or into heldUntilStart_ before start. Once one has
 * run, the wrapper made by postToQueueLocked counts it as delivered. mutex_ guards this state,
 * methods ending in Locked expect it to be held, and changed_ wakes waitUntil. ScriptedNetwork
 * keeps the connections it makes so that a test can fetch them by index.
 */
#include "tests/support/scripted_network.h"

#include <utility>

namespace testing_support {

namespace pn = platform::network;

namespace {

pn::Error errorWith(const std::string& text) { return pn::Error{text}; }

// A one-shot signal shared between a waiting test and queued work.
struct Signal {
  std::mutex mutex;
  std::condition_variable changed;
  // Stays true once set, so a wait that begins after raise returns at once.
  bool raised = false;

  void raise() {
    std::lock_guard lock(mutex);
    raised = true;
    changed.notify_all();
  }
  bool wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return raised; });
  }
};

// Keeps a blocked queue waiting until it is destroyed.
class QueueBlock {
 public:
  explicit QueueBlock(std::shared_ptr<Signal> gate) : gate_(std::move(gate)) {}
  QueueBlock(const QueueBlock&) = delete;
  QueueBlock& operator=(const QueueBlock&) = delete;
  ~QueueBlock() { gate_->raise(); }

 private:
  std::shared_ptr<Signal> gate_;
};

}  // namespace

std::shared_ptr<void> blockQueue(const platform::dispatch::SerialQueue& queue) {
  auto gate = std::make_shared<Signal>();
  // The queued work and the handle share the gate, so either may outlive the other. If the handle
  // is dropped before this work starts, the wait ends immediately.
  queue.async([gate] { gate->wait(std::chrono::minutes(1)); });
  return std::make_shared<QueueBlock>(std::move(gate));
}

ScriptedConnection::ScriptedConnection(std::string host, std::uint16_t port,
                                       pn::Parameters parameters)
    : host(std::move(host)), port(port), parameters(parameters) {}

void ScriptedConnection::noteCallLocked() {
  // Before start there is no queue to compare with, so calls from any thread go uncounted.
  if (queue_ && !queue_->isCurrent()) ++snapshot_.offQueueCalls;
}

void ScriptedConnection::postLocked(std::function<void()> delivery) {
  // Counted here and not in postToQueueLocked, because start passes held deliveries to the latter
  // again. Two reports made before start give posted 2 and deliveries 0, and after start
  // deliveries climbs to 2 while posted stays 2.
  ++snapshot_.posted;
  postToQueueLocked(std::move(delivery));
}

void ScriptedConnection::postToQueueLocked(std::function<void()> delivery) {
  if (!queue_) {
    heldUntilStart_.push_back(std::move(delivery));
    return;
  }
  // The captured self keeps the connection alive until the delivery has run, which requires that a
  // shared_ptr owns it. The queue is copied so that it can be checked without the lock.
  queue_->async([self = shared_from_this(), queue = *queue_, delivery = std::move(delivery)] {
    const bool onQueue = queue.isCurrent();
    delivery();
    // Locked only after the delivery returns, since a callback may call back into this connection
    // and mutex_ is not recursive.
    std::lock_guard lock(self->mutex_);
    ++self->snapshot_.deliveries;
    if (!onQueue) ++self->snapshot_.offQueueDeliveries;
    self->changed_.notify_all();
  });
}

void ScriptedConnection::setStateUpdateHandler(StateHandler handler) {
  std::lock_guard lock(mutex_);
  noteCallLocked();
  stateHandler_ = std::move(handler);
  snapshot_.hasStateHandler = static_cast<bool>(stateHandler_);
  changed_.notify_all();
}

void ScriptedConnection::start(platform::dispatch::SerialQueue queue) {
  std::lock_guard lock(mutex_);
  // A second start is ignored and the first queue stays in use.
  if (queue_) return;
  queue_ = std::move(queue);
  snapshot_.started = true;
  // Held deliveries are queued in the order they were scripted, and under the lock, so nothing
  // posted meanwhile can overtake them.
  for (auto& delivery : std::exchange(heldUntilStart_, {})) postToQueueLocked(std::move(delivery));
  changed_.notify_all();
}

void ScriptedConnection::cancelOutstandingLocked() {
  if (receiveCompletion_) {
    snapshot_.receiveOutstanding = false;
    // The exchange empties the member, so a later completeReceive returns false and the completion
    // cannot run twice.
    postLocked([completion = std::exchange(receiveCompletion_, {})] {
      completion(std::nullopt, false, errorWith(scriptedCancelText));
    });
  }
  // Sends are ended after the receive, oldest first.
  while (!sendCompletions_.empty()) {
    postLocked([completion = std::move(sendCompletions_.front())] {
      completion(errorWith(scriptedCancelText));
    });
    sendCompletions_.pop_front();
  }
  snapshot_.sendsOutstanding = 0;
}

void ScriptedConnection::cancel() {
  std::lock_guard lock(mutex_);
  noteCallLocked();
  cancelLocked();
}

void ScriptedConnection::cancelFromOutside() {
  std::lock_guard lock(mutex_);
  // Skips noteCallLocked, so a cancel from the test's own thread does not show up in
  // offQueueCalls.
  cancelLocked();
}

void ScriptedConnection::cancelLocked() {
  // Repeated cancels post nothing more, so the cancelled state is reported by the first one alone.
  if (snapshot_.cancelled) return;
  snapshot_.cancelled = true;
  // The state goes first, as a handler that is still installed hears of the
  // cancel before the completions it ends.
  reportStateLocked(pn::State{pn::StateKind::cancelled, std::nullopt});
  cancelOutstandingLocked();
  changed_.notify_all();
}

void ScriptedConnection::receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                                 ReceiveCompletion completion) {
  std::lock_guard lock(mutex_);
  noteCallLocked();
  ++snapshot_.receiveCount;
  snapshot_.minimumLength = minimumIncompleteLength;
  snapshot_.maximumLength = maximumLength;
  if (snapshot_.cancelled) {
    // A receive issued after the cancel still counts in receiveCount, but it fails through the
    // queue instead of becoming outstanding. The callback never runs inside this call.
    postLocked([completion = std::move(completion)] {
      completion(std::nullopt, false, errorWith(scriptedCancelText));
    });
  } else {
    // The new completion replaces the outstanding one, which is then dropped without being called;
    // the counter lets a test detect this.
    if (receiveCompletion_) ++snapshot_.overlappingReceives;
    receiveCompletion_ = std::move(completion);
    snapshot_.receiveOutstanding = true;
  }
  changed_.notify_all();
}

void ScriptedConnection::send(pn::SharedBytes content, SendCompletion completion) {
  std::lock_guard lock(mutex_);
  noteCallLocked();
  ++snapshot_.sendCount;
  if (snapshot_.cancelled) {
    postLocked([completion = std::move(completion)] { completion(errorWith(scriptedCancelText)); });
  } else {
    // The bytes are copied, so sentContents does not depend on the caller's buffer. Sends issued
    // after a cancel raise sendCount but are not stored here.
    sent_.push_back(*content);
    sendCompletions_.push_back(std::move(completion));
    ++snapshot_.sendsOutstanding;
  }
  changed_.notify_all();
}

ScriptedConnection::Snapshot ScriptedConnection::snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_;
}

std::optional<platform::dispatch::SerialQueue> ScriptedConnection::startQueue() const {
  std::lock_guard lock(mutex_);
  return queue_;
}

std::vector<ScriptedConnection::Bytes> ScriptedConnection::sentContents() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

bool ScriptedConnection::waitUntil(const std::function<bool(const Snapshot&)>& condition,
                                   std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The condition runs with mutex_ held, so it must judge by the snapshot it is given and not call
  // methods of this connection that lock.
  return changed_.wait_for(lock, timeout, [&] { return condition(snapshot_); });
}

// The raw this captured below stays valid: a held report is stored in the connection itself, and a
// queued one is wrapped together with a shared_ptr to it.
void ScriptedConnection::reportStateLocked(pn::State state) {
  // The handler is looked up when the report runs, as a cleared handler
  // hears nothing more; it is called on a copy, since it may clear itself.
  postLocked([this, state = std::move(state)] {
    StateHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = stateHandler_;
    }
    if (handler) handler(state);
  });
}

void ScriptedConnection::reportState(pn::State state) {
  std::lock_guard lock(mutex_);
  reportStateLocked(std::move(state));
}

bool ScriptedConnection::completeReceive(std::optional<Bytes> content, bool isComplete,
                                         std::optional<std::string> errorText) {
  std::lock_guard lock(mutex_);
  if (!receiveCompletion_) return false;
  snapshot_.receiveOutstanding = false;
  // The closure owns the content, so the bytes behind the view last until the completion has
  // returned.
  postLocked([completion = std::exchange(receiveCompletion_, {}), content = std::move(content),
              isComplete, errorText = std::move(errorText)] {
    std::optional<pn::ReceivedBytes> view;
    if (content) view = pn::ReceivedBytes(*content);
    std::optional<pn::Error> error;
    if (errorText) error = errorWith(*errorText);
    completion(view, isComplete, error);
  });
  changed_.notify_all();
  return true;
}

bool ScriptedConnection::completeSend(std::optional<std::string> errorText) {
  std::lock_guard lock(mutex_);
  if (sendCompletions_.empty()) return false;
  // The completion is moved out before pop_front destroys its slot. Completing goes by age: with
  // two sends outstanding, the first call ends the earlier one and leaves sendsOutstanding at 1.
  postLocked([completion = std::move(sendCompletions_.front()), errorText = std::move(errorText)] {
    completion(errorText ? std::optional(errorWith(*errorText)) : std::nullopt);
  });
  sendCompletions_.pop_front();
  --snapshot_.sendsOutstanding;
  changed_.notify_all();
  return true;
}

bool ScriptedConnection::waitUntilDelivered(std::chrono::milliseconds timeout) const {
  // A delivery is counted only after it returns, so anything it scripted itself has already raised
  // posted. With nothing scripted, 0 equals 0 and this returns at once; before start, held
  // deliveries keep it waiting.
  return waitUntil([](const Snapshot& seen) { return seen.deliveries == seen.posted; }, timeout);
}

bool ScriptedConnection::flushQueue(std::chrono::milliseconds timeout) const {
  const auto queue = startQueue();
  if (!queue) return false;
  // Shared with the queued work, as the marker may still run after this wait has timed out. It
  // bypasses postLocked and so leaves posted and deliveries unchanged.
  auto marker = std::make_shared<Signal>();
  queue->async([marker] { marker->raise(); });
  return marker->wait(timeout);
}

std::shared_ptr<void> ScriptedConnection::blockQueue() {
  const auto queue = startQueue();
  // The qualified name is needed because this member hides the free function.
  return queue ? testing_support::blockQueue(*queue) : nullptr;
}

std::shared_ptr<pn::Connection> ScriptedNetwork::makeConnection(std::string host,
                                                                std::uint16_t port,
                                                                pn::Parameters parameters) {
  auto connection = std::make_shared<ScriptedConnection>(std::move(host), port, parameters);
  std::lock_guard lock(mutex_);
  // Keeping a reference lets the test inspect and drive the connection even after its user has
  // released it.
  connections_.push_back(connection);
  changed_.notify_all();
  return connection;
}

std::size_t ScriptedNetwork::connectionCount() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

std::shared_ptr<ScriptedConnection> ScriptedNetwork::waitForConnection(
    std::size_t index, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Index 0 needs at least one connection, hence the strict comparison. The lock is held again
  // when the wait ends, so the element can be read directly.
  if (!changed_.wait_for(lock, timeout, [&] { return connections_.size() > index; })) {
    return nullptr;
  }
  return connections_[index];
}

}  // namespace testing_support
