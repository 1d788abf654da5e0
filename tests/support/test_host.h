#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/modules/module_instance.h"

namespace testing_support {

using platform::modules::BundleValue;
using platform::modules::OptionalEmpty;
using platform::modules::Payload;
using platform::modules::PromiseOutcome;

struct RecordedEvent {
  std::string name;
  Payload payload;
};

// Plays the bundle for one module: creates it, calls its functions by name and
// records promise outcomes and events in the order they arrive, from any
// thread. Waiting is bounded by a timeout.
class TestHost {
 public:
  using CallId = std::size_t;
  using EventListener = std::function<void(const RecordedEvent&)>;

  explicit TestHost(const platform::modules::ModuleRegistration& registration);
  ~TestHost();  // destroys the module if the test has not

  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Called with each event on the thread that sent it, before it is recorded.
  void setEventListener(EventListener listener);

  // Starts an asynchronous call; its outcome is recorded under the id.
  CallId callAsync(const std::string& function, std::vector<BundleValue> arguments);
  // Throws platform::modules::CallError for a refused call.
  OptionalEmpty callSync(const std::string& function, std::vector<BundleValue> arguments);

  // Runs the module's destroy hook and lets go of the module.
  void destroyModule();

  std::optional<PromiseOutcome> outcome(CallId call) const;
  std::size_t settlementCount(CallId call) const;  // how often the module settled it
  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> eventsFor(std::int64_t id) const;  // payload "id" == id

  // Waits until `call` is settled; nullopt on timeout.
  std::optional<PromiseOutcome> waitForOutcome(
      CallId call, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until `condition` holds; it is checked under the host's lock
  // whenever something is recorded. False on timeout.
  bool waitUntil(const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Helpers for conditions passed to waitUntil (which holds the lock).
  std::size_t eventCountLocked(const std::string& name, std::optional<std::int64_t> id = {}) const;
  std::size_t settlementCountLocked(CallId call) const;
  const std::vector<RecordedEvent>& eventsLocked() const { return events_; }

 private:
  struct SettlementTarget;

  void record(RecordedEvent event);
  void settle(CallId call, PromiseOutcome outcome);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<PromiseOutcome>> outcomes_;
  std::vector<RecordedEvent> events_;
  EventListener listener_;
  // Promises that the module still holds reach this host through it, until
  // the host is gone.
  std::shared_ptr<SettlementTarget> settlements_;
  std::unique_ptr<platform::modules::ModuleInstance> module_;
};

}  // namespace testing_support
