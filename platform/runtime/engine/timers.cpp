/*
 * Gives scripts setTimeout and clearTimeout on top of the task loop. Setting a timer stores its
 * callback and arguments in pending_ under a fresh id and posts a loop timer that carries just
 * this id. When it runs, fire looks the id up again, takes the entry out and calls the callback;
 * clearTimeout removes the same entry, so whichever comes first wins. The installed functions and
 * the loop timers hold a plain `this`, so the object has to outlive them.
 */
#include "platform/runtime/engine/timers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "platform/runtime/engine/native_function.h"

namespace platform::runtime::engine {

namespace {

// Longer delays are cut to this (about 24.8 days), as browsers do.
constexpr double longestDelayMs = 2147483647.0;

std::chrono::milliseconds delayOf(JSContextRef context, std::span<const JSValueRef> arguments) {
  if (arguments.size() < 2) {
    return std::chrono::milliseconds(0);
  }
  // A conversion that throws has its exception dropped and yields NaN, which counts as no delay.
  const double delay = JSValueToNumber(context, arguments[1], nullptr);
  if (!(delay > 0)) {  // also NaN
    return std::chrono::milliseconds(0);
  }
  // The cut comes before the cast, since casting infinity to an integer is undefined. 1.9 becomes
  // 1 ms, and 3e9 becomes 2147483647 ms.
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(delay, longestDelayMs)));
}

}  // namespace

Timers::Timers(JSContextRef context, TaskLoop& loop, UncaughtHandler onUncaught)
    : context_(context), loop_(loop), onUncaught_(std::move(onUncaught)) {}

void Timers::install() {
  JSObjectRef global = JSContextGetGlobalObject(context_);
  setProperty(context_, global, "setTimeout",
              makeNativeFunction(context_, [this](JSContextRef, auto arguments) {
                return setTimeout(arguments);
              }));
  setProperty(context_, global, "clearTimeout",
              makeNativeFunction(context_, [this](JSContextRef context, auto arguments) {
                clearTimeout(arguments);
                return JSValueMakeUndefined(context);
              }));
}

JSValueRef Timers::setTimeout(std::span<const JSValueRef> arguments) {
  if (arguments.empty() || !isFunction(context_, arguments[0])) {
    throw ScriptError("setTimeout: the callback must be a function", "TypeError");
  }
  Timer timer{ProtectedValue(context_, arguments[0]), {}, 0};
  // Arguments 0 and 1 are the callback and the delay, so setTimeout(f, 10, "a", "b") stores "a"
  // and "b" for f.
  for (std::size_t index = 2; index < arguments.size(); ++index) {
    timer.arguments.emplace_back(context_, arguments[index]);
  }
  // Taken before delayOf, whose number conversion can run script that sets a timer of its own; the
  // two ids still differ.
  const std::uint64_t id = nextId_++;
  timer.loopTimer = loop_.postAfter(delayOf(context_, arguments), [this, id] { fire(id); });
  pending_.emplace(id, std::move(timer));
  return JSValueMakeNumber(context_, static_cast<double>(id));
}

void Timers::clearTimeout(std::span<const JSValueRef> arguments) {
  if (arguments.empty() || !JSValueIsNumber(context_, arguments[0])) {
    return;
  }
  const double id = JSValueToNumber(context_, arguments[0], nullptr);
  // Ids handed out so far are 1 to nextId_ - 1. With nextId_ at 4, 3 passes, while 0, 2.5, 4, NaN
  // and infinity are turned away, which keeps the cast below defined.
  if (!(id >= 1) || id != std::trunc(id) || id >= static_cast<double>(nextId_)) {
    return;
  }
  const auto found = pending_.find(static_cast<std::uint64_t>(id));
  if (found != pending_.end()) {
    loop_.cancel(found->second.loopTimer);
    pending_.erase(found);
  }
}

void Timers::fire(std::uint64_t id) {
  // A timer cleared after it became due is no longer pending.
  const auto found = pending_.find(id);
  if (found == pending_.end()) {
    return;
  }
  // Taken out before the call, because the callback may set or clear timers and so change
  // pending_. The local keeps the callback and the arguments held until the call is over.
  const Timer timer = std::move(found->second);
  pending_.erase(found);
  std::vector<JSValueRef> arguments;
  for (const auto& argument : timer.arguments) {
    arguments.push_back(argument.get());
  }
  if (const JSValueRef exception = callFunction(context_, timer.callback.object(), arguments)) {
    onUncaught_("a timer callback", exception);
  }
}

}  // namespace platform::runtime::engine
