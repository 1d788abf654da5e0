/*
 * Runs a watchdog thread that either is told in time that the work is done or ends the process.
 */
#include "platform/ui/tear_down_deadline.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>

namespace platform::ui {

TearDownDeadline::TearDownDeadline(std::chrono::milliseconds bound, int status, std::string reason)
    : status_(status), reason_(std::move(reason) + "\n") {
  thread_ = std::thread([this, bound] { watch(bound); });
}

TearDownDeadline::~TearDownDeadline() {
  {
    const std::lock_guard lock(mutex_);
    done_ = true;
  }
  finished_.notify_all();
  thread_.join();
}

void TearDownDeadline::watch(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  // The result is the value of `done_`, so a spurious wake-up goes back to waiting, and false
  // means the bound has passed.
  if (finished_.wait_for(lock, bound, [this] { return done_; })) return;
  // Straight to the descriptor: a stuck thread may hold the stream's lock.
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, reason_.data(), reason_.size());
  std::_Exit(status_);
}

}  // namespace platform::ui
