/*
 * Compares advancing a time by milliseconds with a model in wider arithmetic, then pins down
 * overflow, the distant future and ordering. The model computes in 128 bits, where none of the
 * tested sums can overflow, and clamps as it goes. The distant future is the largest 64-bit value
 * and has a test of its own, because it absorbs negative amounts, which the model would subtract.
 */
#include "platform/dispatch/dispatch_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace platform::dispatch {
namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// `__extension__` keeps pedantic builds from warning about the non-standard 128-bit type.
__extension__ using Int128 = __int128;

std::int64_t clamp(Int128 exact) {
  if (exact > int64Max) return int64Max;
  if (exact < int64Min) return int64Min;
  return static_cast<std::int64_t>(exact);
}

// The model of advancing: exact 128-bit arithmetic, clamped to 64 bits once
// for the conversion to nanoseconds and once for the sum.
std::int64_t expectedNanoseconds(std::int64_t base, std::int64_t milliseconds) {
  // Clamping here as well changes results. From base 1000, -9'223'372'036'855 ms clamps to the
  // minimum and the sum is the minimum + 1000; a single clamp at the end would give the minimum
  // itself.
  const std::int64_t nanoseconds = clamp(static_cast<Int128>(milliseconds) * 1'000'000);
  return clamp(static_cast<Int128>(base) + nanoseconds);
}

TEST(DispatchTime, AdvancingSaturatesTheConversionAndTheSum) {
  const DispatchTime now = DispatchTime::now();
  // Adds 9'000'000'000'000'000'000 ns, which leaves roughly 223 million seconds below the limit,
  // less the clock's reading. Moderate amounts can then overflow the sum although their own
  // conversion fits.
  const DispatchTime hugeBase = now.advancedByMilliseconds(9'000'000'000'000);
  ASSERT_FALSE(hugeBase.isDistantFuture());
  const std::vector<DispatchTime> bases = {now, hugeBase};
  // The amounts sit around the limits: 9'223'372'036'854 ms still fits in 64 bits as nanoseconds,
  // while 9'223'372'036'855 ms does not.
  const std::vector<std::int64_t> amounts = {0,
                                             1,
                                             -1,
                                             1000,
                                             223'372'036'000,
                                             223'372'036'855,
                                             9'223'372'036'854,
                                             9'223'372'036'855,
                                             int64Max / 1'000'000,
                                             int64Max / 1'000'000 + 1,
                                             int64Max,
                                             -9'223'372'036'854,
                                             -9'223'372'036'855,
                                             int64Min};
  for (const DispatchTime base : bases) {
    for (const std::int64_t milliseconds : amounts) {
      SCOPED_TRACE(::testing::Message() << "base " << base.nanoseconds() << " ms " << milliseconds);
      EXPECT_EQ(base.advancedByMilliseconds(milliseconds).nanoseconds(),
                expectedNanoseconds(base.nanoseconds(), milliseconds));
    }
  }
}

TEST(DispatchTime, OverflowBecomesTheDistantFuture) {
  const DispatchTime now = DispatchTime::now();
  EXPECT_TRUE(now.advancedByMilliseconds(int64Max).isDistantFuture());
  EXPECT_TRUE(now.advancedByMilliseconds(9'223'372'036'855).isDistantFuture());
  const DispatchTime hugeBase = now.advancedByMilliseconds(9'000'000'000'000);
  // Here only the sum overflows: 300'000'000'000 ms converts to 3 * 10^17 ns without trouble, but
  // on top of 9 * 10^18 it passes the maximum of about 9.22 * 10^18.
  EXPECT_TRUE(hugeBase.advancedByMilliseconds(300'000'000'000).isDistantFuture());
  EXPECT_FALSE(now.advancedByMilliseconds(1000).isDistantFuture());
}

TEST(DispatchTime, TheDistantFutureStaysDistant) {
  const DispatchTime forever = DispatchTime::distantFuture();
  EXPECT_EQ(forever.nanoseconds(), int64Max);
  for (const std::int64_t milliseconds :
       {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, int64Max, int64Min}) {
    EXPECT_TRUE(forever.advancedByMilliseconds(milliseconds).isDistantFuture()) << milliseconds;
  }
}

TEST(DispatchTime, NowIsMonotonicAndOrdered) {
  const DispatchTime earlier = DispatchTime::now();
  const DispatchTime later = DispatchTime::now();
  // Two readings may be equal on a coarse clock, so only a step backwards is an error.
  EXPECT_LE(earlier, later);
  EXPECT_LT(earlier, earlier.advancedByMilliseconds(1));
  EXPECT_GT(earlier, earlier.advancedByMilliseconds(-1));
  EXPECT_LT(later, DispatchTime::distantFuture());
}

}  // namespace
}  // namespace platform::dispatch
