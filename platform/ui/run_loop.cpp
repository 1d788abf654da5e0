/*
 * Parks one thread until another supplies a status; the optional status is itself the condition
 * waited for.
 */
#include "platform/ui/run_loop.h"

namespace platform::ui {

void RunLoop::stop(int status) {
  {
    const std::lock_guard lock(mutex_);
    if (status_) return;
    status_ = status;
  }
  stopped_.notify_all();
}

int RunLoop::run() {
  std::unique_lock lock(mutex_);
  stopped_.wait(lock, [this] { return status_.has_value(); });
  return *status_;
}

}  // namespace platform::ui
