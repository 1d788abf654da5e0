/*
 * Loads small scripts into a fresh runtime, waits until they have reported, and compares the
 * reported texts with the timer behaviour expected. The scripts collect what happened in
 * JavaScript and hand over only the result, so each wait must come before the log is read.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/runtime/runtime_harness.h"

namespace runtime_test {
namespace {

// Timers set by one task run in the order of their delays, those with equal
// delays in the order they were set.
TEST(Timers, RunInDelayOrderWithTheirArgumentsAndNotOnceCleared) {
  RuntimeHarness harness;
  harness.load(R"js(
    const order = [];
    setTimeout(() => order.push('30'), 30);
    setTimeout(() => order.push('0a'), 0);
    const clearedEarly = setTimeout(() => order.push('cleared early'), 10);
    setTimeout((x, y) => order.push(x + y), 10, '10', 'b');
    setTimeout(() => { order.push('0b'); clearTimeout(clearedEarly); }, 0);
    // Both become due together: the first clears the second before it runs.
    let clearedWhenDue;
    setTimeout(() => { order.push('20a'); clearTimeout(clearedWhenDue); }, 20);
    clearedWhenDue = setTimeout(() => order.push('cleared when due'), 20);
    setTimeout(() => order.push('-5'), -5);
    clearTimeout(12345);
    setTimeout(() => report(order.join(',')), 40);
  )js");
  ASSERT_TRUE(harness.log->waitForReports(1));
  // "-5" stands behind "0a" and "0b" because a negative delay counts as 0 and the setting order
  // breaks the tie. The timer at 40 reads the list out after the one at 30 has added to it.
  EXPECT_EQ(harness.log->reportTexts().at(0), "0a,0b,-5,10b,20a,30");
}

TEST(Timers, ReturnDistinctIdsAndRefuseANonFunction) {
  RuntimeHarness harness;
  harness.load(R"js(
    const a = setTimeout(() => {}, 0), b = setTimeout(() => {}, 0);
    report(typeof a === 'number' && a !== b);
    try { setTimeout('code', 0); report('accepted'); }
    catch (error) { report(error instanceof TypeError); }
  )js");
  ASSERT_TRUE(harness.log->waitForReports(2));
  EXPECT_EQ(harness.log->reportTexts(), (std::vector<std::string>{"true", "true"}));
}

}  // namespace
}  // namespace runtime_test
