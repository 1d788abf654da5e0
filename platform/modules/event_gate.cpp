#include "platform/modules/event_gate.h"

#include <algorithm>
#include <utility>

namespace platform::modules {

namespace {

// The gates whose handler this thread is running, innermost last. A handler
// may send a further event or close its own gate; close must not wait for the
// deliveries beneath it on the same thread.
thread_local std::vector<const EventGate*> deliveringOnThisThread;

}  // namespace

// Counts one running delivery and releases the handler when the last one of a
// closed gate ends.
class EventGate::Delivery {
 public:
  explicit Delivery(EventGate& gate) : gate_(gate) {
    ++gate_.inFlight_;
    deliveringOnThisThread.push_back(&gate_);
  }

  ~Delivery() {
    deliveringOnThisThread.pop_back();
    ModuleInstance::EventHandler released;
    {
      std::lock_guard lock(gate_.mutex_);
      --gate_.inFlight_;
      if (!gate_.open_) {
        if (gate_.inFlight_ == 0) {
          released = std::move(gate_.handler_);
        }
        gate_.idle_.notify_all();
      }
    }
  }

  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

 private:
  EventGate& gate_;
};

EventGate::EventGate(ModuleInstance::EventHandler handler) : handler_(std::move(handler)) {}

void EventGate::open(std::vector<std::string> declared) {
  std::lock_guard lock(mutex_);
  declared_ = std::move(declared);
  open_ = true;
}

void EventGate::close() {
  ModuleInstance::EventHandler released;
  {
    std::unique_lock lock(mutex_);
    open_ = false;
    const auto own = static_cast<std::size_t>(
        std::count(deliveringOnThisThread.begin(), deliveringOnThisThread.end(), this));
    idle_.wait(lock, [&] { return inFlight_ == own; });
    if (inFlight_ == 0) {
      released = std::move(handler_);
    }
  }
}

void EventGate::sendEvent(const std::string& eventName, Payload payload) {
  std::unique_lock lock(mutex_);
  if (!open_ || !handler_ ||
      std::find(declared_.begin(), declared_.end(), eventName) == declared_.end()) {
    return;
  }
  // Counted under the lock, so that a close from now on waits for it.
  Delivery delivery(*this);
  lock.unlock();
  handler_(eventName, std::move(payload));
}

}  // namespace platform::modules
