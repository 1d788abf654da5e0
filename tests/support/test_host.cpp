/*
 * Plays the caller's side for one module and keeps what comes back, so that a test can read it or
 * wait for it. Calls go straight to the module; promise outcomes return through settle() and
 * events through record(), on whatever thread the module uses. Both append under mutex_ and then
 * wake the waiters on changed_. A settlement reaches the host through the shared SettlementTarget,
 * which outlives the host as long as a promise callback holds it.
 */
#include "tests/support/test_host.h"

#include <algorithm>
#include <utility>

namespace testing_support {

using platform::modules::ModuleInstance;
using platform::modules::Promise;

// A module may settle a promise it kept after the host is gone (on a queue of
// its own); the host detaches itself here before it goes.
struct TestHost::SettlementTarget {
  explicit SettlementTarget(TestHost* target) : host(target) {}

  std::mutex mutex;
  TestHost* host;
};

namespace {

// An id held as a type other than std::int64_t does not match, whatever its value, and neither
// does a payload without an id.
bool hasId(const RecordedEvent& event, std::int64_t id) {
  const auto found = event.payload.find("id");
  if (found == event.payload.end()) {
    return false;
  }
  const auto* value = std::get_if<std::int64_t>(&found->second);
  return value != nullptr && *value == id;
}

}  // namespace

TestHost::TestHost(const platform::modules::ModuleRegistration& registration)
    : settlements_(std::make_shared<SettlementTarget>(this)) {
  // Created in the body, once the other members exist, because the callback uses mutex_, listener_
  // and events_ and could run as soon as the module does.
  module_ = std::make_unique<ModuleInstance>(registration,
                                             [this](const std::string& name, Payload payload) {
                                               RecordedEvent event{name, std::move(payload)};
                                               EventListener listener;
                                               {
                                                 std::lock_guard lock(mutex_);
                                                 // Copied under the lock and called without it:
                                                 // mutex_ is not recursive, so a listener that calls
                                                 // events() or setEventListener() would otherwise
                                                 // block itself.
                                                 listener = listener_;
                                               }
                                               if (listener) {
                                                 listener(event);
                                               }
                                               record(std::move(event));
                                             });
}

TestHost::~TestHost() {
  // Runs before the settlement lock is taken, since a promise settled on this thread during
  // destroy() needs that same lock.
  module_->destroy();
  // Waits for a settlement in progress on another thread; later ones find a null host and are
  // dropped.
  std::lock_guard lock(settlements_->mutex);
  settlements_->host = nullptr;
}

void TestHost::setEventListener(EventListener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

TestHost::CallId TestHost::callAsync(const std::string& function,
                                     std::vector<BundleValue> arguments) {
  CallId call;
  {
    std::lock_guard lock(mutex_);
    // The id is the index of the call's slot: the first call gets 0, the next 1. The slot must
    // exist before the module is called, because the module may settle at once and settle() does
    // not check the index.
    call = outcomes_.size();
    outcomes_.emplace_back();
  }
  // Every settlement is recorded, a repeated one too, so that settlementCount
  // shows a module that settles a promise more than once.
  const Promise::Settle record = [target = settlements_, call](PromiseOutcome outcome) {
    // Held until settle() returns, so the host cannot go away midway. The lock order is this mutex
    // first, then mutex_.
    std::lock_guard lock(target->mutex);
    if (target->host != nullptr) {
      target->host->settle(call, std::move(outcome));
    }
  };
  // Both callbacks of the promise are the same function, so either way of settling lands in the
  // same slot.
  module_->callAsync(function, arguments, Promise(record, record));
  return call;
}

OptionalEmpty TestHost::callSync(const std::string& function, std::vector<BundleValue> arguments) {
  return module_->callSync(function, arguments);
}

void TestHost::destroyModule() { module_->destroy(); }

std::optional<PromiseOutcome> TestHost::outcome(CallId call) const {
  std::lock_guard lock(mutex_);
  // An unknown id reads the same as a call not yet settled.
  if (call >= outcomes_.size() || outcomes_[call].empty()) {
    return std::nullopt;
  }
  return outcomes_[call].front();
}

std::size_t TestHost::settlementCount(CallId call) const {
  std::lock_guard lock(mutex_);
  return settlementCountLocked(call);
}

std::size_t TestHost::settlementCountLocked(CallId call) const {
  return call < outcomes_.size() ? outcomes_[call].size() : 0;
}

std::vector<RecordedEvent> TestHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordedEvent> TestHost::eventsFor(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedEvent> matching;
  std::copy_if(events_.begin(), events_.end(), std::back_inserter(matching),
               [id](const RecordedEvent& event) { return hasId(event, id); });
  return matching;
}

std::optional<PromiseOutcome> TestHost::waitForOutcome(CallId call,
                                                       std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The condition is tested before the first wait, so a call already settled returns at once.
  const bool settled = changed_.wait_for(
      lock, timeout, [&] { return call < outcomes_.size() && !outcomes_[call].empty(); });
  if (!settled) {
    return std::nullopt;
  }
  return outcomes_[call].front();
}

bool TestHost::waitUntil(const std::function<bool()>& condition,
                         std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The condition must use the Locked helpers; events() or outcome() would lock mutex_ a second
  // time on this thread.
  return changed_.wait_for(lock, timeout, condition);
}

std::size_t TestHost::eventCountLocked(const std::string& name,
                                       std::optional<std::int64_t> id) const {
  return static_cast<std::size_t>(
      std::count_if(events_.begin(), events_.end(), [&](const RecordedEvent& event) {
        // Without an id the name alone decides.
        return event.name == name && (!id || hasId(event, *id));
      }));
}

void TestHost::record(RecordedEvent event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Waiters with different conditions share changed_, so all of them are woken to test their own.
  changed_.notify_all();
}

void TestHost::settle(CallId call, PromiseOutcome outcome) {
  {
    std::lock_guard lock(mutex_);
    outcomes_[call].push_back(std::move(outcome));
  }
  changed_.notify_all();
}

}  // namespace testing_support
