#include "platform/dispatch/dispatch_time.h"

#include <chrono>
#include <limits>

namespace platform::dispatch {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;

std::int64_t millisecondsToNanoseconds(std::int64_t milliseconds) {
  if (milliseconds > kMax / kNanosecondsPerMillisecond) return kMax;
  if (milliseconds < kMin / kNanosecondsPerMillisecond) return kMin;
  return milliseconds * kNanosecondsPerMillisecond;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kMax : kMin;
  return sum;
}

}  // namespace

DispatchTime DispatchTime::now() {
  const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
  return DispatchTime(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceStart).count());
}

DispatchTime DispatchTime::distantFuture() { return DispatchTime(kMax); }

bool DispatchTime::isDistantFuture() const { return nanoseconds_ == kMax; }

DispatchTime DispatchTime::advancedByMilliseconds(std::int64_t milliseconds) const {
  // The distant future means "never"; moving it by any amount keeps it so.
  if (isDistantFuture()) return *this;
  return DispatchTime(saturatingAdd(nanoseconds_, millisecondsToNanoseconds(milliseconds)));
}

}  // namespace platform::dispatch
