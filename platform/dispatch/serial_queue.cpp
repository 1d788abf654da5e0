#include "platform/dispatch/serial_queue.h"

#include <chrono>
#include <utility>

#include <asio/post.hpp>

#include "platform/dispatch/serial_queue_impl.h"

namespace platform::dispatch {

namespace {

std::chrono::steady_clock::time_point toTimePoint(DispatchTime time) {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(time.nanoseconds()));
}

}  // namespace

SerialQueue::Impl::Impl(std::string queueLabel)
    : label(std::move(queueLabel)),
      ioContext(ioContextForNewQueue()),
      strand(asio::make_strand(ioContext)),
      timer_(strand) {}

void SerialQueue::Impl::addDelayed(DispatchTime deadline, Work work) {
  const bool becomesEarliest = delayed_.empty() || deadline < delayed_.begin()->first;
  // Equal deadlines keep their order of arrival: multimap inserts after equals.
  delayed_.emplace(deadline, std::move(work));
  if (!timerArmed_ || becomesEarliest) armTimer();
}

void SerialQueue::Impl::armTimer() {
  // Re-arming cancels the previous wait; its handler still runs but, seeing an
  // older generation, only posts what is due and leaves the timer alone.
  ++timerGeneration_;
  timerArmed_ = true;
  timer_.expires_at(toTimePoint(delayed_.begin()->first));
  timer_.async_wait([self = shared_from_this(), generation = timerGeneration_](
                        const std::error_code&) { self->onTimer(generation); });
}

void SerialQueue::Impl::onTimer(std::uint64_t generation) {
  postDueWork();
  if (generation != timerGeneration_) return;
  timerArmed_ = false;
  if (!delayed_.empty()) armTimer();
}

void SerialQueue::Impl::postDueWork() {
  const DispatchTime now = DispatchTime::now();
  while (!delayed_.empty() && delayed_.begin()->first <= now) {
    asio::post(strand, std::move(delayed_.begin()->second));
    delayed_.erase(delayed_.begin());
  }
}

SerialQueue::SerialQueue(std::string label) : impl_(std::make_shared<Impl>(std::move(label))) {}

const std::string& SerialQueue::label() const { return impl_->label; }

// Posted, so it never runs inline in the caller; from the queue's own thread
// it runs on that thread once the current work returns, with no wake-up.
void SerialQueue::async(Work work) const { asio::post(impl_->strand, std::move(work)); }

void SerialQueue::asyncAfter(DispatchTime deadline, Work work) const {
  // Work that can never come due is dropped here, releasing what it holds.
  if (deadline.isDistantFuture()) return;
  asio::post(impl_->strand, [impl = impl_, deadline, work = std::move(work)]() mutable {
    impl->addDelayed(deadline, std::move(work));
  });
}

bool SerialQueue::isCurrent() const { return impl_->strand.running_in_this_thread(); }

asio::io_context& ioContextOf(const SerialQueue& queue) { return queue.impl()->ioContext; }

const Strand& strandOf(const SerialQueue& queue) { return queue.impl()->strand; }

}  // namespace platform::dispatch
