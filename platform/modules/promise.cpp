#include "platform/modules/promise.h"

#include <atomic>
#include <utility>

namespace platform::modules {

struct Promise::State {
  State(Settle callback, Settle repeated)
      : settle(std::move(callback)), onRepeated(std::move(repeated)) {}

  std::atomic<bool> settled{false};
  // Touched only by the one settlement that wins the flag above.
  Settle settle;
  const Settle onRepeated;
};

Promise::Promise(Settle settle, Settle onRepeated)
    : state_(std::make_shared<State>(std::move(settle), std::move(onRepeated))) {}

void Promise::resolve(std::int64_t value) const { settle(Resolution{value}); }

void Promise::resolve() const { settle(Resolution{}); }

void Promise::reject(std::string code, std::string message) const {
  settle(Rejection{std::move(code), std::move(message)});
}

void Promise::settle(PromiseOutcome outcome) const {
  if (state_->settled.exchange(true, std::memory_order_acq_rel)) {
    if (state_->onRepeated) {
      state_->onRepeated(std::move(outcome));
    }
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
