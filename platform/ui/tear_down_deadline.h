#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace platform::ui {

// Bounds a tear-down: unless the object is destroyed within `bound` of its
// construction, it prints `reason` on stderr and ends the process at once
// with `status`, without running any further destructor or exit handler.
// What the tear-down is stuck in may never return, so waiting longer would
// leave the process hanging.
class TearDownDeadline {
 public:
  TearDownDeadline(std::chrono::milliseconds bound, int status, std::string reason);
  ~TearDownDeadline();

  TearDownDeadline(const TearDownDeadline&) = delete;
  TearDownDeadline& operator=(const TearDownDeadline&) = delete;

 private:
  void watch(std::chrono::milliseconds bound);

  int status_;
  std::string reason_;
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace platform::ui
