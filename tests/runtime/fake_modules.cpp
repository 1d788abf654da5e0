/*
 * Provides the native side of the runtime tests: a log that tests wait on, a backend that runs
 * work on threads and keeps promises, and two modules that scripts call. Calls to `Fake` count
 * themselves in the shared backend, then settle a promise or send events, mostly from a new
 * thread; calls to `TestReporter` append to the log. The modules and their functions share the
 * backend and log through shared pointers, so a test can inspect both from outside while the
 * runtime uses them.
 */
#include "tests/runtime/fake_modules.h"

#include <sstream>
#include <utility>

#include "platform/modules/definition.h"

namespace runtime_test {

using platform::modules::AppContext;
using platform::modules::Events;
using platform::modules::makeAsyncFunction;
using platform::modules::makeSyncFunction;
using platform::modules::ModuleDefinition;
using platform::modules::ModuleName;
using platform::modules::ModuleRegistration;
using platform::modules::NativeModuleBase;
using platform::modules::OnDestroy;
using platform::modules::OptionalEmpty;
using platform::modules::Payload;
using platform::modules::Promise;

void TestLog::report(std::string text) {
  {
    std::lock_guard lock(mutex_);
    // Stores how many idle notices came before this report, so that a test can tell their order.
    reports_.push_back(Report{std::move(text), idleCount_});
  }
  // Notifies after the lock is released, so a woken waiter does not run straight into a mutex that
  // is still held.
  changed_.notify_all();
}

void TestLog::failure(std::string message) {
  {
    std::lock_guard lock(mutex_);
    failures_.push_back(std::move(message));
  }
  changed_.notify_all();
}

void TestLog::idle() {
  {
    std::lock_guard lock(mutex_);
    ++idleCount_;
  }
  changed_.notify_all();
}

std::vector<TestLog::Report> TestLog::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

std::vector<std::string> TestLog::reportTexts() const {
  std::vector<std::string> texts;
  // Iterates over the copy that reports() makes under the lock, and so must not hold mutex_ here
  // itself.
  for (const auto& report : reports()) {
    texts.push_back(report.text);
  }
  return texts;
}

std::vector<std::string> TestLog::failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

int TestLog::idleCount() const {
  std::lock_guard lock(mutex_);
  return idleCount_;
}

// The condition runs with mutex_ held. It has to read the fields directly, since getters such as
// reports() would lock the mutex a second time. Returns false if the condition still does not hold
// when the bound has passed.
bool TestLog::waitUntil(const std::function<bool()>& condition, std::chrono::seconds bound) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, condition);
}

// Counts from the creation of the log, not from this call: a test that has waited for 1 report
// waits for the next one with 2.
bool TestLog::waitForReports(std::size_t count) {
  return waitUntil([&] { return reports_.size() >= count; });
}

bool TestLog::waitForFailure() {
  return waitUntil([&] { return !failures_.empty(); });
}

bool TestLog::waitForIdle() {
  // Returns at once if the runtime has been idle at any time before.
  return waitUntil([&] { return idleCount_ > 0; });
}

// Destroying a std::thread that is still joinable ends the process, so the threads are joined
// first.
FakeBackend::~FakeBackend() { joinAll(); }

void FakeBackend::runOnThread(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  threads_.emplace_back(std::move(work));
}

void FakeBackend::joinAll() {
  // Takes the threads out under the lock but joins them without it, so that runOnThread can still
  // be called during the wait. A thread added meanwhile stays in threads_ for the next joinAll.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& thread : threads) {
    thread.join();
  }
}

void FakeBackend::keep(Promise promise) {
  std::lock_guard lock(mutex_);
  kept_.push_back(std::move(promise));
}

std::size_t FakeBackend::keptCount() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

std::vector<Promise> FakeBackend::takeKept() {
  std::lock_guard lock(mutex_);
  // Leaves the list empty, so a promise is handed out, and settled, only once.
  return std::exchange(kept_, {});
}

void FakeBackend::resolveKept(std::int64_t value) {
  // Settles outside the lock, in the order the promises were kept; a promise kept meanwhile waits
  // for the next call. Does nothing if none are kept.
  for (const auto& promise : takeKept()) {
    promise.resolve(value);
  }
}

void FakeBackend::rejectKept(const std::string& code, const std::string& message) {
  for (const auto& promise : takeKept()) {
    promise.reject(code, message);
  }
}

namespace {

// The `Fake` module of the test bundles. Its functions capture the backend and the event sender
// rather than `this`, so work on a thread does not depend on the module object still existing.
class FakeModule : public NativeModuleBase {
 public:
  FakeModule(AppContext context, std::shared_ptr<FakeBackend> backend)
      : NativeModuleBase(std::move(context)), backend_(std::move(backend)) {}

  ModuleDefinition definition() override {
    auto backend = backend_;
    auto events = appContext().events;
    return {
        ModuleName{"Fake"},
        Events{{"onPing", "onPong"}},
        makeAsyncFunction("later", {"value", "delayMs"},
                          [backend](std::int64_t value, std::int64_t delayMs, Promise promise) {
                            // Counted first in the body, before any thread starts, so a test can
                            // tell whether a call got past argument conversion.
                            ++backend->bodyRuns;
                            // Captures by value, because the body has returned and its parameters
                            // are gone by the time the thread may run.
                            backend->runOnThread([value, delayMs, promise] {
                              std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                              promise.resolve(value);
                            });
                          }),
        makeAsyncFunction("empty", {},
                          [backend](Promise promise) {
                            ++backend->bodyRuns;
                            backend->runOnThread([promise] { promise.resolve(); });
                          }),
        makeAsyncFunction("fail", {"code", "message"},
                          [backend](std::string code, std::string message, Promise promise) {
                            ++backend->bodyRuns;
                            backend->runOnThread(
                                [code, message, promise] { promise.reject(code, message); });
                          }),
        makeAsyncFunction("hold", {},
                          [backend](Promise promise) {
                            ++backend->bodyRuns;
                            // Settles nothing here: the promise stays pending until the test calls
                            // resolveKept or rejectKept.
                            backend->keep(std::move(promise));
                          }),
        makeSyncFunction(
            "emit", {"names"},
            [backend, events](std::string names) -> OptionalEmpty {
              ++backend->bodyRuns;
              backend->runOnThread([events, names] {
                std::istringstream list(names);
                std::int64_t id = 0;
                // Sends one event per name, numbered from 1: "onPing,onPong" gives onPing with id
                // 1 and data "d1", then onPong with id 2 and data "d2". An empty list sends
                // nothing.
                for (std::string name; std::getline(list, name, ',');) {
                  ++id;
                  events->sendEvent(name, Payload{{"id", id}, {"data", "d" + std::to_string(id)}});
                }
              });
              // A result that holds an empty value, as opposed to the std::nullopt that `absent`
              // returns.
              return std::monostate{};
            }),
        makeSyncFunction("echo", {"id", "data"},
                         [backend, events](std::int64_t id, std::string data) -> OptionalEmpty {
                           ++backend->bodyRuns;
                           // Returns before the event is sent; the id goes along unchanged so that
                           // the script can match the event to its call.
                           backend->runOnThread([events, id, data = std::move(data)] {
                             events->sendEvent("onPing", Payload{{"id", id}, {"data", data}});
                           });
                           return std::monostate{};
                         }),
        makeSyncFunction("present", {"id"},
                         [backend](std::int64_t) -> OptionalEmpty {
                           ++backend->bodyRuns;
                           return std::monostate{};
                         }),
        makeSyncFunction("absent", {},
                         [backend]() -> OptionalEmpty {
                           ++backend->bodyRuns;
                           return std::nullopt;
                         }),
        OnDestroy{[backend] { ++backend->destroyRuns; }},
    };
  }

 private:
  std::shared_ptr<FakeBackend> backend_;
};

// Lets a script pass texts to the test: `report` appends to the shared log and wakes whoever is
// waiting on it.
class ReporterModule : public NativeModuleBase {
 public:
  ReporterModule(AppContext context, std::shared_ptr<TestLog> log)
      : NativeModuleBase(std::move(context)), log_(std::move(log)) {}

  ModuleDefinition definition() override {
    auto log = log_;
    return {
        ModuleName{"TestReporter"},
        makeSyncFunction("report", {"text"},
                         [log](std::string text) -> OptionalEmpty {
                           log->report(std::move(text));
                           return std::nullopt;
                         }),
    };
  }

 private:
  std::shared_ptr<TestLog> log_;
};

}  // namespace

ModuleRegistration fakeModuleRegistration(std::shared_ptr<FakeBackend> backend) {
  // The factory keeps its own reference to the backend, so the modules it creates all share the
  // counters and promises the test looks at.
  return ModuleRegistration{"FakeModule", [backend](AppContext context) {
                              return std::make_shared<FakeModule>(std::move(context), backend);
                            }};
}

ModuleRegistration reporterModuleRegistration(std::shared_ptr<TestLog> log) {
  return ModuleRegistration{"ReporterModule", [log](AppContext context) {
                              return std::make_shared<ReporterModule>(std::move(context), log);
                            }};
}

}  // namespace runtime_test
