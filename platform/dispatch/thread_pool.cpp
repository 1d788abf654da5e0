#include <algorithm>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>

#include "platform/dispatch/asio_executor.h"

namespace platform::dispatch {

namespace {

// The io_context and its work guard are never destroyed: queues and
// connections may still post work from other static destructors during exit,
// and handlers still queued then may own objects whose destructors call back
// into Asio. Everything stays reachable from a static pointer, so the leak
// checker does not report it.
struct SharedContext {
  asio::io_context ioContext;
  asio::executor_work_guard<asio::io_context::executor_type> workGuard{
      asio::make_work_guard(ioContext)};
};

// The worker threads, in contrast, are stopped and joined at exit, so that no
// work runs while the rest of the process tears down its statics (which the
// thread sanitizer would report, and which could touch destroyed objects).
class WorkerThreads {
 public:
  explicit WorkerThreads(asio::io_context& ioContext) : ioContext_(ioContext) {
    const unsigned hardware = std::thread::hardware_concurrency();
    const unsigned count = std::max(2u, std::min(8u, hardware));
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { ioContext_.run(); });
  }

  ~WorkerThreads() {
    ioContext_.stop();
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
  asio::io_context& ioContext_;
  std::vector<std::thread> threads_;
};

}  // namespace

asio::io_context& sharedIoContext() {
  static SharedContext* const context = new SharedContext();
  static WorkerThreads workers(context->ioContext);
  return context->ioContext;
}

}  // namespace platform::dispatch
