#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform::dispatch::testing {

// A one-shot signal a test waits on with an upper bound, so that a fault
// shows up as a failed assertion instead of a hung test run.
class Signal {
 public:
  // Notifies under the lock: the waiter may destroy the signal as soon as it
  // sees the flag.
  void notify() {
    std::lock_guard lock(mutex_);
    notified_ = true;
    condition_.notify_all();
  }

  bool waitForNotify(std::chrono::seconds bound = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return condition_.wait_for(lock, bound, [this] { return notified_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool notified_ = false;
};

}  // namespace platform::dispatch::testing
