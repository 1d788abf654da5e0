#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

namespace platform::ui {

// The main thread's loop: it runs until someone ends it with a status. The
// stand-in delivers every application event before the loop starts, so the
// loop has no work of its own; it only keeps the main thread, which owns the
// application, waiting until the application is to end.
class RunLoop {
 public:
  // Ends the loop with `status`; from any thread. The first request wins,
  // later ones are ignored. A request before `run` makes `run` return at once.
  void stop(int status);

  // Blocks until `stop`, then answers the status it was given.
  int run();

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  std::optional<int> status_;
};

}  // namespace platform::ui
