/*
 * Keeps monotonic times as signed nanosecond counts, with the largest value standing for the
 * distant future. Moving a time converts the milliseconds and then adds them, and both steps clamp
 * where they would overflow.
 */
#include "platform/dispatch/dispatch_time.h"

#include <chrono>
#include <limits>

namespace platform::dispatch {

namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t nanosecondsPerMillisecond = 1'000'000;

std::int64_t millisecondsToNanoseconds(std::int64_t milliseconds) {
  // Compares with the divided limit, because the product itself could overflow: 9,223,372,036,854
  // ms still converts, and one more gives int64Max.
  if (milliseconds > int64Max / nanosecondsPerMillisecond) return int64Max;
  if (milliseconds < int64Min / nanosecondsPerMillisecond) return int64Min;
  return milliseconds * nanosecondsPerMillisecond;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // A sum overflows only when both operands have the same sign, so the sign of `b` tells which
  // limit was passed.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? int64Max : int64Min;
  return sum;
}

}  // namespace

DispatchTime DispatchTime::now() {
  const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
  return DispatchTime(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceStart).count());
}

DispatchTime DispatchTime::distantFuture() { return DispatchTime(int64Max); }

bool DispatchTime::isDistantFuture() const { return nanoseconds_ == int64Max; }

DispatchTime DispatchTime::advancedByMilliseconds(std::int64_t milliseconds) const {
  // The distant future means "never"; moving it by any amount keeps it so.
  if (isDistantFuture()) return *this;
  return DispatchTime(saturatingAdd(nanoseconds_, millisecondsToNanoseconds(milliseconds)));
}

}  // namespace platform::dispatch
