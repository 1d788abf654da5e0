#pragma once

#include <compare>
#include <cstdint>

namespace platform::dispatch {

// A point on the monotonic clock, in nanoseconds since an unspecified start.
// Arithmetic saturates: a deadline that would overflow becomes the distant
// future, which never comes due.
class DispatchTime {
 public:
  static DispatchTime now();
  static DispatchTime distantFuture();

  // This time plus `milliseconds`; the conversion to nanoseconds and the sum
  // both saturate at the largest signed 64-bit value.
  DispatchTime advancedByMilliseconds(std::int64_t milliseconds) const;

  std::int64_t nanoseconds() const { return nanoseconds_; }
  bool isDistantFuture() const;

  friend bool operator==(DispatchTime, DispatchTime) = default;
  friend auto operator<=>(DispatchTime, DispatchTime) = default;

 private:
  explicit DispatchTime(std::int64_t nanoseconds) : nanoseconds_(nanoseconds) {}
  std::int64_t nanoseconds_;
};

}  // namespace platform::dispatch
