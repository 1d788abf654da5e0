/*
 * Runs the socket module by looking its functions up by name in the module definition and calling
 * their bodies directly on the caller's thread. A shared Recorder gathers the events and promise
 * outcomes, which may arrive on other threads, and wakes the waiting methods. callAsync returns an
 * index into the recorded outcomes, and waitForOutcome takes that index. Once release has emptied
 * the definition, further calls throw, but the recorded events and outcomes can still be read.
 */
#include "tests/socket/direct_module.h"

#include <stdexcept>
#include <utility>
#include <variant>

#include "socket/quorvane_socket_module.h"

namespace socket_test {

namespace pm = platform::modules;
using testing_support::RecordedEvent;

// Records every event and every promise outcome, from any thread.
class DirectModule::Recorder final : public pm::EventSink {
 public:
  void sendEvent(const std::string& eventName, pm::Payload payload) override {
    std::lock_guard lock(mutex);
    events.push_back({eventName, std::move(payload)});
    changed.notify_all();
  }
  // `call` must be an index that callAsync has reserved, since it isn't checked here.
  void settle(std::size_t call, pm::PromiseOutcome outcome) {
    std::lock_guard lock(mutex);
    outcomes[call] = std::move(outcome);
    changed.notify_all();
  }

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<RecordedEvent> events;
  std::vector<std::optional<pm::PromiseOutcome>> outcomes;
};

namespace {

constexpr auto bound = std::chrono::seconds(10);

// Matches on kind as well as name, so a sync function asked for as an async one throws. The
// reference points into `definition` and ends with it.
template <class Element>
const Element& find(const pm::ModuleDefinition& definition, const std::string& name) {
  for (const auto& element : definition) {
    if (const auto* found = std::get_if<Element>(&element); found && found->name == name) {
      return *found;
    }
  }
  throw std::invalid_argument("no function " + name);
}

}  // namespace

DirectModule::DirectModule(std::shared_ptr<platform::network::ConnectionFactory> network)
    : recorder_(std::make_shared<Recorder>()) {
  strongModule_ = quorvane::socket::quorvaneSocketModuleRegistration(std::move(network))
                      .create(pm::AppContext{recorder_});
  // The weak pointer doesn't keep the module alive, so after release it tells whether something
  // else still holds it.
  module_ = strongModule_;
  definition_ = strongModule_->definition();
}

std::size_t DirectModule::callAsync(const std::string& function,
                                    std::vector<pm::ArgumentValue> arguments) {
  std::size_t call = 0;
  {
    // The slot must exist before the body runs, because the body may settle its promise at once.
    // The lock ends before that call, since settle takes the same non-recursive mutex.
    std::lock_guard lock(recorder_->mutex);
    call = recorder_->outcomes.size();
    recorder_->outcomes.emplace_back();
  }
  // The promise captures the recorder and not `this`, so it can settle even after this object is
  // gone.
  find<pm::AsyncFunction>(definition_, function)
      .body(std::move(arguments),
            pm::Promise([recorder = recorder_, call](pm::PromiseOutcome outcome) {
              recorder->settle(call, std::move(outcome));
            }));
  return call;
}

pm::OptionalEmpty DirectModule::callSync(const std::string& function,
                                         std::vector<pm::ArgumentValue> arguments) {
  return find<pm::SyncFunction>(definition_, function).body(std::move(arguments));
}

void DirectModule::runDestroyHook() {
  for (const auto& element : definition_) {
    if (const auto* hook = std::get_if<pm::OnDestroy>(&element)) hook->body();
  }
}

void DirectModule::release() {
  definition_.clear();
  strongModule_.reset();
}

std::optional<pm::PromiseOutcome> DirectModule::waitForOutcome(std::size_t call) {
  std::unique_lock lock(recorder_->mutex);
  // The result of the wait is not needed: an outcome still missing after ten seconds is returned
  // as nullopt.
  recorder_->changed.wait_for(lock, bound, [&] { return recorder_->outcomes[call].has_value(); });
  return recorder_->outcomes[call];
}

bool DirectModule::waitForEvents(std::size_t count) {
  // `count` is the total since construction, not the number of events that are new since the last
  // wait.
  std::unique_lock lock(recorder_->mutex);
  return recorder_->changed.wait_for(lock, bound,
                                     [&] { return recorder_->events.size() >= count; });
}

std::vector<RecordedEvent> DirectModule::events() const {
  // Returns a copy made under the lock, so a test can walk through it while more events arrive.
  std::lock_guard lock(recorder_->mutex);
  return recorder_->events;
}

}  // namespace socket_test
