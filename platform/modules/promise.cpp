#include "platform/modules/promise.h"

#include <atomic>
#include <utility>

namespace platform::modules {

struct Promise::State {
  explicit State(Settle callback) : settle(std::move(callback)) {}

  std::atomic<bool> settled{false};
  // Touched only by the one settlement that wins the flag above.
  Settle settle;
};

Promise::Promise(Settle settle) : state_(std::make_shared<State>(std::move(settle))) {}

void Promise::resolve(std::int64_t value) const { settle(Resolution{value}); }

void Promise::resolve() const { settle(Resolution{}); }

void Promise::reject(std::string code, std::string message) const {
  settle(Rejection{std::move(code), std::move(message)});
}

void Promise::settle(PromiseOutcome outcome) const {
  if (state_->settled.exchange(true, std::memory_order_acq_rel)) {
    return;
  }
  // Moved out so that what the callback captured is released once it has run,
  // even while copies of this promise are still held.
  Settle callback = std::move(state_->settle);
  if (callback) {
    callback(std::move(outcome));
  }
}

}  // namespace platform::modules
