#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace platform::modules {

struct Resolution {
  std::optional<std::int64_t> value;  // absent: resolved without a value
};

struct Rejection {
  std::string code;
  std::string message;
};

using PromiseOutcome = std::variant<Resolution, Rejection>;

// The handle of an asynchronous function's result. Copies share one promise;
// it can be kept after the function has returned and settled from any thread.
// Only the first settlement counts; later ones go to `onRepeated`, if given,
// so that a host can show a module that settles a promise twice.
class Promise {
 public:
  using Settle = std::function<void(PromiseOutcome)>;

  explicit Promise(Settle settle, Settle onRepeated = {});

  void resolve(std::int64_t value) const;
  void resolve() const;
  void reject(std::string code, std::string message) const;

 private:
  struct State;
  void settle(PromiseOutcome outcome) const;
  std::shared_ptr<State> state_;
};

}  // namespace platform::modules
