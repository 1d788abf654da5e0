#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>

#include "platform/dispatch/asio_executor.h"

namespace platform::dispatch {

namespace {

// The io_context that the calling thread runs, if it is a pool thread.
thread_local asio::io_context* ioContextOfThisThread = nullptr;

// One event loop: an io_context that only its own thread runs. The hint of
// one thread tells Asio so: work that the thread queues for itself stays in
// the thread's own queue and wakes no other thread, and socket readiness is
// polled by the same thread between handlers instead of being handed from a
// polling thread to a worker. Other threads may still queue work on it; Asio
// keeps its locks.
struct Loop {
  asio::io_context ioContext{1};
  asio::executor_work_guard<asio::io_context::executor_type> workGuard{
      asio::make_work_guard(ioContext)};
};

// The loops are never destroyed: queues and connections may still post work
// from other static destructors during exit, and handlers still queued then
// may own objects whose destructors call back into Asio. Everything stays
// reachable from a static pointer, so the leak checker does not report it.
struct Loops {
  Loops() {
    const unsigned hardware = std::thread::hardware_concurrency();
    const unsigned count = std::max(2u, std::min(8u, hardware));
    for (unsigned i = 0; i < count; ++i) all.push_back(std::make_unique<Loop>());
  }

  std::vector<std::unique_ptr<Loop>> all;
  std::atomic<unsigned> next{0};
};

// The worker threads, one per loop, in contrast are stopped and joined at
// exit, so that no work runs while the rest of the process tears down its
// statics (which the thread sanitizer would report, and which could touch
// destroyed objects).
class WorkerThreads {
 public:
  explicit WorkerThreads(Loops& loops) : loops_(loops) {
    threads_.reserve(loops_.all.size());
    for (auto& loop : loops_.all) {
      threads_.emplace_back([&ioContext = loop->ioContext] {
        ioContextOfThisThread = &ioContext;
        ioContext.run();
      });
    }
  }

  ~WorkerThreads() {
    for (auto& loop : loops_.all) loop->ioContext.stop();
    for (auto& thread : threads_) {
      // exit() called from work on the pool must not wait for itself.
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else {
        thread.join();
      }
    }
  }

  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

 private:
  Loops& loops_;
  std::vector<std::thread> threads_;
};

}  // namespace

asio::io_context& ioContextForNewQueue() {
  static Loops* const loops = new Loops();
  static WorkerThreads workers(*loops);
  if (ioContextOfThisThread) return *ioContextOfThisThread;
  const unsigned index = loops->next.fetch_add(1, std::memory_order_relaxed);
  return loops->all[index % loops->all.size()]->ioContext;
}

}  // namespace platform::dispatch
