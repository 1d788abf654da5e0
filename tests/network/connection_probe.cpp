/*
 * Builds the callbacks a test hands to a connection and collects what they report in one snapshot
 * guarded by a mutex. Each callback holds a strong reference to the probe and goes through
 * record(), which counts calls made off the probe's queue and wakes the waiters. A test blocks in
 * waitUntil() or drainQueue(), then checks a copy from snapshot().
 */
#include "tests/network/connection_probe.h"

#include <utility>

namespace platform::network::testing {

using namespace std::chrono_literals;

std::shared_ptr<ConnectionProbe> ConnectionProbe::make(dispatch::SerialQueue queue) {
  // std::make_shared cannot reach the private constructor, hence the plain new; a shared owner
  // must exist before a callback maker calls shared_from_this().
  return std::shared_ptr<ConnectionProbe>(new ConnectionProbe(std::move(queue)));
}

// `change` runs with the mutex held, so it must not call snapshot() or waitUntil(), which lock the
// same non-recursive mutex.
void ConnectionProbe::record(const std::function<void(Snapshot&)>& change) {
  const bool onQueue = queue_.isCurrent();
  std::lock_guard lock(mutex_);
  if (!onQueue) ++recorded_.offQueueCalls;
  change(recorded_);
  changed_.notify_all();
}

Connection::StateHandler ConnectionProbe::stateHandler() {
  return [self = shared_from_this()](const State& state) {
    self->record([&](Snapshot& recorded) {
      recorded.states.push_back(ReportedState{
          state.kind, state.error ? std::optional(state.error->description) : std::nullopt});
    });
  };
}

Connection::ReceiveCompletion ConnectionProbe::receiveCompletion() {
  return [self = shared_from_this()](std::optional<ReceivedBytes> content, bool isComplete,
                                     std::optional<Error> error) {
    ReceiveResult result;
    result.hadContent = content.has_value();
    if (content) result.bytes.assign(content->begin(), content->end());
    result.isComplete = isComplete;
    if (error) result.error = error->description;
    self->record([&](Snapshot& recorded) { recorded.receives.push_back(std::move(result)); });
  };
}

Connection::SendCompletion ConnectionProbe::sendCompletion(int index) {
  return [self = shared_from_this(), index](std::optional<Error> error) {
    self->record([&](Snapshot& recorded) {
      recorded.sends.push_back(
          SendResult{index, error ? std::optional(error->description) : std::nullopt});
    });
  };
}

bool ConnectionProbe::waitUntil(const std::function<bool(const Snapshot&)>& done) {
  std::unique_lock lock(mutex_);
  // Returns false if 20 seconds pass without `done` holding; `done` runs under the lock, before
  // the first wait and after each wakeup.
  return changed_.wait_for(lock, 20s, [&] { return done(recorded_); });
}

bool ConnectionProbe::drainQueue() {
  // Shared with the queued job, which may still write the flag after a timed-out wait has
  // returned.
  auto drained = std::make_shared<bool>(false);
  queue_.async([self = shared_from_this(), drained] {
    std::lock_guard lock(self->mutex_);
    *drained = true;
    self->changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, 20s, [&] { return *drained; });
}

ConnectionProbe::Snapshot ConnectionProbe::snapshot() {
  std::lock_guard lock(mutex_);
  return recorded_;
}

void startWithProbe(Connection& connection, ConnectionProbe& probe) {
  connection.setStateUpdateHandler(probe.stateHandler());
  connection.start(probe.queue());
}

std::vector<StateKind> kindsOf(const std::vector<ReportedState>& states) {
  std::vector<StateKind> kinds;
  for (const ReportedState& state : states) kinds.push_back(state.kind);
  return kinds;
}

std::string textOf(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

SharedBytes bytesOf(const std::string& text) {
  return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

}  // namespace platform::network::testing
