#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace bench {

// A one-shot outcome that any thread may settle and one thread waits for,
// with a bounded wait. The first settlement counts.
class Completion {
 public:
  void succeed() { settle(std::string()); }
  void fail(std::string reason) { settle(std::move(reason)); }

  // Empty on success, the reason on failure, "timed out" when nothing came.
  std::string wait(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return outcome_.has_value(); })) return "timed out";
    return *outcome_;
  }

 private:
  // Notifies under the lock: once the waiter has seen the outcome it may
  // destroy this object, which must not happen while the notify still runs.
  void settle(std::string outcome) {
    std::lock_guard lock(mutex_);
    if (outcome_) return;
    outcome_ = std::move(outcome);
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::string> outcome_;
};

}  // namespace bench
