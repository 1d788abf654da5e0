#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace platform::ui {

// Blocks SIGINT and SIGTERM in the calling thread. Called before the process
// starts any other thread, it makes every thread inherit the mask, so that
// the signals wait, pending, for a SignalWatcher instead of killing the
// process.
void blockEndingSignals();

// Turns SIGINT and SIGTERM into a call of `onSignal` on a thread of its own.
// The constructor blocks both signals (see blockEndingSignals), so it must
// run before the process starts other threads. The mask is left in place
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
