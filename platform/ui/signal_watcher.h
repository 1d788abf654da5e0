#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace platform::ui {

// Turns SIGINT and SIGTERM into a call of `onSignal` on a thread of its own.
// The constructor blocks both signals in the calling thread, so it must run
// before the process starts other threads: they inherit the mask, and the
// signals then reach only the watching thread. The mask is left in place
// afterwards, so that a signal arriving during shut-down stays pending
// instead of killing the process.
class SignalWatcher {
 public:
  explicit SignalWatcher(std::function<void()> onSignal);
  ~SignalWatcher();

  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  void watch();

  std::function<void()> onSignal_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace platform::ui
