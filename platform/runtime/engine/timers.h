#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/runtime/engine/js_values.h"
#include "platform/runtime/engine/task_loop.h"

namespace platform::runtime::engine {

// The global setTimeout(callback, delayMs, ...arguments), which returns a
// timer id, and clearTimeout(id). Callbacks run as tasks of the loop; a
// pending timer keeps the loop from being drained.
class Timers {
 public:
  Timers(JSContextRef context, TaskLoop& loop, UncaughtHandler onUncaught);
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;

  void install();

 private:
  struct Timer {
    ProtectedValue callback;
    std::vector<ProtectedValue> arguments;
    TaskLoop::TimerId loopTimer = 0;
  };

  JSValueRef setTimeout(std::span<const JSValueRef> arguments);
  void clearTimeout(std::span<const JSValueRef> arguments);
  void fire(std::uint64_t id);

  JSContextRef context_;
  TaskLoop& loop_;
  UncaughtHandler onUncaught_;
  std::map<std::uint64_t, Timer> pending_;
  std::uint64_t nextId_ = 1;
};

}  // namespace platform::runtime::engine
