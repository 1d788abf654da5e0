#pragma once

#include "platform/dispatch/serial_queue.h"

namespace platform::dispatch {

// Whether checkOnQueue checks: in builds with assertions, and in builds that
// define QUORVANE_QUEUE_CHECKS (the sanitizer builds, which are optimised).
#if !defined(NDEBUG) || defined(QUORVANE_QUEUE_CHECKS)
inline constexpr bool queueChecksOn = true;
#else
inline constexpr bool queueChecksOn = false;
#endif

// Prints where the caller left `queue` and aborts.
[[noreturn]] void reportOffQueue(const SerialQueue& queue, const char* file, int line,
                                 const char* function);

// For state that a queue, not a lock, keeps to one thread at a time: stops
// the process when the caller is not running work of `queue`. Where checks
// are off it compiles to nothing. The defaults name the caller (GCC and clang
// builtins: the clang this project fuzzes with has no std::source_location).
inline void checkOnQueue(const SerialQueue& queue, const char* file = __builtin_FILE(),
                         int line = __builtin_LINE(), const char* function = __builtin_FUNCTION()) {
  if constexpr (queueChecksOn) {
    if (!queue.isCurrent()) reportOffQueue(queue, file, line, function);
  }
}

}  // namespace platform::dispatch
