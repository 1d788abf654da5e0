#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace platform::runtime::engine {

using Task = std::function<void()>;

// One thread that runs the tasks posted to it one at a time, in the order they
// were posted, and delayed tasks once they are due. Any thread may post; the
// delayed-task functions are for the loop's own thread.
class TaskLoop {
 public:
  using TimerId = std::uint64_t;
  struct State;

  // Posts to a loop from any thread, also after the loop has shut down, in
  // which case the task is dropped.
  class Poster {
   public:
    explicit Poster(std::shared_ptr<State> state);
    // False when the task was dropped because the loop is shutting down.
    bool post(Task task) const;

   private:
    std::shared_ptr<State> state_;
  };

  // `onDrained` runs on the loop thread after each task that leaves neither a
  // queued nor a delayed task behind, also after the task that was running
  // when shutDown was called.
  explicit TaskLoop(Task onDrained);
  // Shuts down with no final task if `shutDown` was not called, and joins.
  ~TaskLoop();

  TaskLoop(const TaskLoop&) = delete;
  TaskLoop& operator=(const TaskLoop&) = delete;

  Poster poster() const;
  bool post(Task task) const { return poster().post(std::move(task)); }

  // Runs `task` once `delay` has passed, counted from the start of the task
  // that is running, so that delayed tasks made by one task are ordered by
  // their delays alone. Equal deadlines run in the order they were made.
  TimerId postAfter(std::chrono::milliseconds delay, Task task);
  // Drops a delayed task that has not become due yet.
  void cancel(TimerId timer);

  // Stops accepting tasks. After the task in progress, the loop releases
  // every queued and delayed task without running it, runs `last` and ends
  // its thread; this call waits for that.
  void shutDown(Task last);

 private:
  void run();

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace platform::runtime::engine
