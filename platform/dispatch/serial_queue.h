#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/dispatch_time.h"

namespace platform::dispatch {

using Work = std::function<void()>;

// A serial work queue with a label. Work runs one item at a time, first in
// first out, on a shared pool of threads, and never inline in the caller.
// Each queue is bound to one pool thread: the one running the work that makes
// the queue, or else the pool's threads in turn. Queues on different threads
// run at the same time, queues that share a thread take turns, so work should
// not block.
// The handle is cheap to copy; all copies name the same queue, which lives as
// long as any copy or any work queued on it.
class SerialQueue {
 public:
  explicit SerialQueue(std::string label);

  const std::string& label() const;

  // Queues `work` to run after everything queued before it.
  void async(Work work) const;

  // Queues `work` to run once `deadline` has passed on the monotonic clock.
  // Work whose deadline is the distant future never runs and is released at
  // once.
  void asyncAfter(DispatchTime deadline, Work work) const;

  // True while the calling thread is running work of this queue.
  bool isCurrent() const;

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::dispatch
