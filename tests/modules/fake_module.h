/*
 * Supplies a module that leaves a trace of what is done to it, and the registration that creates
 * it. The registration hands one shared Probe to the module; function bodies, the destroy hook and
 * the destructor write to it, and the tests read it. The bodies and the hook hold shared pointers
 * to the module, so it is freed only when its definition and the outside owners have let go.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/modules/definition.h"
#include "platform/modules/native_module.h"

namespace modules_test {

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
using platform::modules::Promise;

// What the fake module saw, kept apart from it so that a test can still read
// it once the module is gone.
struct Probe {
  std::atomic<int> definitionCalls{0};
  // Raised by each of the five function bodies, so zero proves that a refused call got no further
  // than the checks.
  std::atomic<int> bodyRuns{0};
  std::atomic<int> destroyRuns{0};
  // Set by the destructor, which tells a module that is gone from one whose destroy hook has
  // merely run.
  std::atomic<bool> freed{false};
  // Weak, because an owning pointer here would keep the module alive and freed could never turn
  // true.
  std::weak_ptr<NativeModuleBase> module;

  // Held by the bodies while they write the two members below.
  std::mutex mutex;
  std::optional<std::pair<std::string, std::int64_t>> stored;  // last "store" arguments
  // In order of the "keep" calls, so index 0 belongs to the first.
  std::vector<Promise> keptPromises;
};

// Events "onPing" and "onPong"; "store" (sync) and "storeLater" (async) take a
// text and an integer; "touch" (sync) answers whether its id is positive;
// "keep" (async) keeps its promise for the test; "settleTwice" (async) settles
// its promise from two threads at once.
class FakeModule : public NativeModuleBase, public std::enable_shared_from_this<FakeModule> {
 public:
  FakeModule(AppContext context, std::shared_ptr<Probe> probe)
      : NativeModuleBase(std::move(context)), probe_(std::move(probe)) {}
  ~FakeModule() override { probe_->freed = true; }

  ModuleDefinition definition() override {
    ++probe_->definitionCalls;
    // Needs a module already owned by a shared_ptr, as fakeRegistration arranges; otherwise this
    // throws std::bad_weak_ptr.
    auto self = shared_from_this();
    return {
        ModuleName{"Fake"},
        Events{{"onPing", "onPong"}},
        makeSyncFunction("store", {"label", "value"},
                         [self](std::string label, std::int64_t value) -> OptionalEmpty {
                           self->store(std::move(label), value);
                           return std::monostate{};
                         }),
        makeAsyncFunction("storeLater", {"label", "value"},
                          [self](std::string label, std::int64_t value, Promise promise) {
                            self->store(std::move(label), value);
                            // Resolved after storing, so whoever sees the outcome can rely on the
                            // stored pair.
                            promise.resolve(value);
                          }),
        makeSyncFunction("touch", {"id"},
                         [self](std::int64_t id) -> OptionalEmpty {
                           ++self->probe_->bodyRuns;
                           // Offers both kinds of result: id 3 gives an engaged optional, id 0 an
                           // empty one.
                           return id > 0 ? OptionalEmpty(std::monostate{}) : std::nullopt;
                         }),
        makeAsyncFunction("keep", {},
                          [self](Promise promise) {
                            ++self->probe_->bodyRuns;
                            std::lock_guard lock(self->probe_->mutex);
                            self->probe_->keptPromises.push_back(std::move(promise));
                          }),
        makeAsyncFunction("settleTwice", {},
                          [self](Promise promise) {
                            ++self->probe_->bodyRuns;
                            // Holds both threads back until both have been created, so that the
                            // two settlements come close together.
                            std::atomic<bool> go{false};
                            const auto settle = [&](bool resolve) {
                              while (!go) {
                                std::this_thread::yield();
                              }
                              resolve ? promise.resolve(1) : promise.reject("ERR_TWICE", "second");
                            };
                            std::thread first(settle, true);
                            std::thread second(settle, false);
                            go = true;
                            // Both threads refer to go and promise in this call's frame, so they
                            // must end before it returns.
                            first.join();
                            second.join();
                          }),
        OnDestroy{[self] { ++self->probe_->destroyRuns; }},
    };
  }

 private:
  // Common to "store" and "storeLater", so both leave the same trace; a later call replaces the
  // earlier pair.
  void store(std::string label, std::int64_t value) {
    ++probe_->bodyRuns;
    std::lock_guard lock(probe_->mutex);
    probe_->stored.emplace(std::move(label), value);
  }

  // Shared ownership lets the destructor write to the probe even if the test has dropped its own
  // pointer.
  std::shared_ptr<Probe> probe_;
};

inline ModuleRegistration fakeRegistration(const std::shared_ptr<Probe>& probe) {
  return {"FakeModule", [probe](AppContext context) -> std::shared_ptr<NativeModuleBase> {
            auto module = std::make_shared<FakeModule>(std::move(context), probe);
            // Set once the shared_ptr exists. A second module made from the same registration
            // would take the first one's place here.
            probe->module = module;
            return module;
          }};
}

}  // namespace modules_test
