/*
 * Runs tasks on one thread from a queue and a set of delayed tasks ordered by deadline, both
 * behind one mutex. Each pass moves the due tasks to the queue, then stops if closed, waits, or
 * runs one task with the mutex released. Posters share the state with the loop, so one that
 * outlives it still finds the closed flag and has its task refused.
 */
#include "platform/runtime/engine/task_loop.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace platform::runtime::engine {

namespace {

using Clock = std::chrono::steady_clock;

struct Deadline {
  Clock::time_point due;
  TaskLoop::TimerId id;  // grows with every delayed task: breaks ties in order made
  auto operator<=>(const Deadline&) const = default;
};

}  // namespace

struct TaskLoop::State {
  std::mutex mutex;
  std::condition_variable wake;
  bool closed = false;
  Task last;
  std::deque<Task> queue;
  std::map<Deadline, Task> delayed;
  std::map<TimerId, Clock::time_point> deadlines;  // of the tasks in `delayed`
  TimerId nextTimer = 1;
  Clock::time_point taskStart = Clock::now();
  Task onDrained;
};

TaskLoop::Poster::Poster(std::shared_ptr<State> state) : state_(std::move(state)) {}

bool TaskLoop::Poster::post(Task task) const {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) {
      return false;
    }
    state_->queue.push_back(std::move(task));
  }
  state_->wake.notify_one();
  return true;
}

TaskLoop::TaskLoop(Task onDrained) : state_(std::make_shared<State>()) {
  state_->onDrained = std::move(onDrained);
  // Started after onDrained is stored, since the new thread reads it.
  thread_ = std::thread([this] { run(); });
}

TaskLoop::~TaskLoop() {
  if (thread_.joinable()) {
    shutDown(nullptr);
  }
}

TaskLoop::Poster TaskLoop::poster() const { return Poster(state_); }

TaskLoop::TimerId TaskLoop::postAfter(std::chrono::milliseconds delay, Task task) {
  std::lock_guard lock(state_->mutex);
  const TimerId id = state_->nextTimer++;
  // With the running task started at 1000 ms, a 10 ms delay requested at 1004 and a 5 ms one at
  // 1008 fall due at 1010 and 1005, so the second runs first. No wake-up is needed, as the loop
  // looks at the delayed tasks again after the running task.
  const auto due = state_->taskStart + delay;
  state_->delayed.emplace(Deadline{due, id}, std::move(task));
  state_->deadlines.emplace(id, due);
  return id;
}

void TaskLoop::cancel(TimerId timer) {
  Task dropped;  // released outside the lock
  std::lock_guard lock(state_->mutex);
  // A task already moved to the queue has no deadline entry any more and can no longer be
  // cancelled.
  const auto found = state_->deadlines.find(timer);
  if (found == state_->deadlines.end()) {
    return;
  }
  const auto entry = state_->delayed.find(Deadline{found->second, timer});
  dropped = std::move(entry->second);
  state_->delayed.erase(entry);
  state_->deadlines.erase(found);
}

void TaskLoop::shutDown(Task last) {
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->last = std::move(last);
  }
  state_->wake.notify_one();
  thread_.join();
}

void TaskLoop::run() {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  while (true) {
    // Due delayed tasks join the queue behind what was posted before.
    const auto now = Clock::now();
    while (!state.delayed.empty() && state.delayed.begin()->first.due <= now) {
      auto entry = state.delayed.extract(state.delayed.begin());
      state.deadlines.erase(entry.key().id);
      state.queue.push_back(std::move(entry.mapped()));
    }
    // Tested before the queue is read, so tasks still waiting at shutdown are not run.
    if (state.closed) {
      break;
    }
    if (state.queue.empty()) {
      if (state.delayed.empty()) {
        state.wake.wait(lock);
      } else {
        state.wake.wait_until(lock, state.delayed.begin()->first.due);
      }
      continue;
    }
    Task task = std::move(state.queue.front());
    state.queue.pop_front();
    state.taskStart = Clock::now();
    // Unlocked so that the task can post and set timers without deadlock.
    lock.unlock();
    task();
    // Frees the captures before locking, as their destructors may post too.
    task = nullptr;
    lock.lock();
    if (state.queue.empty() && state.delayed.empty() && state.onDrained) {
      lock.unlock();
      state.onDrained();
      lock.lock();
    }
  }
  // Released on this thread, without the lock, since a task may hold
  // anything; nothing can be added any more.
  auto queue = std::move(state.queue);
  auto delayed = std::move(state.delayed);
  state.deadlines.clear();
  Task last = std::move(state.last);
  lock.unlock();
  // The dropped tasks and their captures are gone before the final task runs.
  queue.clear();
  delayed.clear();
  if (last) {
    last();
  }
}

}  // namespace platform::runtime::engine
