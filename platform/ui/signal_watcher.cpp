/*
 * Receives signals synchronously on a dedicated thread, so the callback is ordinary code and not a
 * signal handler.
 */
#include "platform/ui/signal_watcher.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

namespace platform::ui {
namespace {

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void blockEndingSignals() {
  const sigset_t set = endingSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatcher::SignalWatcher(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
  blockEndingSignals();
  // Started after the mask is set, because the new thread inherits it and sigwait needs the
  // signals blocked.
  thread_ = std::thread([this] { watch(); });
}

SignalWatcher::~SignalWatcher() {
  // Set before the wake-up signal, so that the signal is not passed on to onSignal_.
  stopping_ = true;
  // Wakes the watching thread's sigwait; it sees `stopping_` and returns.
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
}

void SignalWatcher::watch() {
  const sigset_t set = endingSignals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) return;
    if (stopping_) return;
    onSignal_();
  }
}

}  // namespace platform::ui
