#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <asio/steady_timer.hpp>

#include "platform/dispatch/asio_executor.h"
#include "platform/dispatch/serial_queue.h"

namespace platform::dispatch {

// A queue is a strand over one of the pool's io_contexts. Delayed work waits
// in one deadline-ordered table per queue behind a single timer, so that work
// comes due in deadline order even when several deadlines pass at once.
struct SerialQueue::Impl : std::enable_shared_from_this<SerialQueue::Impl> {
  explicit Impl(std::string queueLabel);

  // Runs on the strand.
  void addDelayed(DispatchTime deadline, Work work);

  const std::string label;
  asio::io_context& ioContext;
  const Strand strand;

 private:
  void armTimer();
  void onTimer(std::uint64_t generation);
  void postDueWork();

  // Touched only on the strand.
  asio::steady_timer timer_;
  std::multimap<DispatchTime, Work> delayed_;
  std::uint64_t timerGeneration_ = 0;
  bool timerArmed_ = false;
};

}  // namespace platform::dispatch
