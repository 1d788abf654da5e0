#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/modules/native_module.h"

namespace runtime_test {

// What the bundle reported and what the runtime told its owner, from any
// thread; waits are bounded.
class TestLog {
 public:
  struct Report {
    std::string text;
    int idleCountWhenReported;
  };

  void report(std::string text);
  void failure(std::string message);
  void idle();

  std::vector<Report> reports() const;
  std::vector<std::string> reportTexts() const;
  std::vector<std::string> failures() const;
  int idleCount() const;

  // False when `condition` (checked under the log's lock) does not hold
  // within the bound.
  bool waitUntil(const std::function<bool()>& condition,
                 std::chrono::seconds bound = std::chrono::seconds(20));
  bool waitForReports(std::size_t count);
  bool waitForFailure();
  bool waitForIdle();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
  std::vector<std::string> failures_;
  int idleCount_ = 0;
};

// The native side of the fake module, kept apart from the module so that a
// test can still read it, and join its threads, once the module is gone.
class FakeBackend {
 public:
  ~FakeBackend();

  // Runs `work` on a thread of its own; joinAll waits for all of them.
  void runOnThread(std::function<void()> work);
  void joinAll();

  void keep(platform::modules::Promise promise);
  std::size_t keptCount() const;
  // Settles every kept promise, in the order they were kept, from this thread.
  void resolveKept(std::int64_t value);
  void rejectKept(const std::string& code, const std::string& message);

  std::atomic<int> bodyRuns{0};
  std::atomic<int> destroyRuns{0};

 private:
  std::vector<platform::modules::Promise> takeKept();

  mutable std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::vector<platform::modules::Promise> kept_;
};

// "Fake": events "onPing" and "onPong";
//   later(value, delayMs)    async, resolves with value after delayMs, from another thread
//   empty()                  async, resolves without a value from another thread
//   fail(code, message)      async, rejects from another thread
//   hold()                   async, kept for the test to settle
//   emit(names)              sync, sends the comma-separated events in order from one
//                            other thread, with id 1, 2, ... and data "d1", "d2", ...
//   echo(id, data)           sync, sends one onPing with `id` and `data` from another thread
//   present(id) / absent()   sync, return a present / an absent result
platform::modules::ModuleRegistration fakeModuleRegistration(std::shared_ptr<FakeBackend> backend);

// "TestReporter": report(text), sync, appends the text to the log.
platform::modules::ModuleRegistration reporterModuleRegistration(std::shared_ptr<TestLog> log);

}  // namespace runtime_test
