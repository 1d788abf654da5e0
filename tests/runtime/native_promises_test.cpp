/*
 * Exercises calls from JavaScript into native modules: promises settled from other threads,
 * synchronous results, and lookup by name. The bundles turn each outcome into a line of text, and
 * the tests wait for the expected number of lines before comparing them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/runtime/runtime_harness.h"

namespace runtime_test {
namespace {

TEST(NativePromises, SettleOnTheJavaScriptThreadWhenTheNativeSideSettlesFromAnother) {
  RuntimeHarness harness;
  harness.load(R"js(
    Fake.later(42, 5).then((value) => report('resolved ' + typeof value + ' ' + value));
    Fake.empty().then((value) => report('empty ' + typeof value));
    Fake.fail('E_BROKEN', 'it broke').catch((error) => report(
        'rejected ' + (error instanceof Error) + ' ' + error.code + ' ' + error.message));
  )js");
  ASSERT_TRUE(harness.log->waitForReports(3));
  auto reports = harness.log->reportTexts();
  // The three promises settle from other threads, so their reports have no fixed order; sorting
  // makes the comparison independent of it.
  std::sort(reports.begin(), reports.end());
  EXPECT_EQ(reports, (std::vector<std::string>{"empty undefined", "rejected true E_BROKEN it broke",
                                               "resolved number 42"}));
  EXPECT_TRUE(harness.log->failures().empty());
}

// Delays of i % 7 ms let calls finish out of order: call 7 has no delay while call 6 waits 6 ms.
// Promise.all keeps the order of the calls, so index 6 must still hold 7000.
TEST(NativePromises, ManyCallsInFlightEachGetTheirOwnResult) {
  RuntimeHarness harness;
  harness.load(R"js(
    const calls = [];
    for (let i = 1; i <= 40; ++i) calls.push(Fake.later(i * 1000, i % 7));
    Promise.all(calls).then((values) => report(values.every((v, i) => v === (i + 1) * 1000)));
  )js");
  ASSERT_TRUE(harness.log->waitForReports(1));
  EXPECT_EQ(harness.log->reportTexts(), std::vector<std::string>{"true"});
}

TEST(NativePromises, SyncResultsAreNullWhenPresentAndUndefinedWhenAbsent) {
  RuntimeHarness harness;
  harness.load(R"js(
    report(String(Fake.present(1)) + ' ' + String(Fake.absent()));
  )js");
  ASSERT_TRUE(harness.log->waitForReports(1));
  // String() in the bundle keeps null and undefined apart as text.
  EXPECT_EQ(harness.log->reportTexts(), std::vector<std::string>{"null undefined"});
}

TEST(NativeModules, AreReachableByNameAndUnknownNamesThrow) {
  RuntimeHarness harness;
  harness.load(R"js(
    report(requireNativeModule('Fake') === NativeModules.Fake);
    try { requireNativeModule('Missing'); report('no throw'); }
    catch (error) { report((error instanceof Error) + ' ' + error.message); }
  )js");
  ASSERT_TRUE(harness.log->waitForReports(2));
  const auto reports = harness.log->reportTexts();
  EXPECT_EQ(reports[0], "true");
  // The leading "true " is the result of the instanceof Error check, not part of the message.
  EXPECT_EQ(reports[1].rfind("true ", 0), 0u) << reports[1];
  EXPECT_NE(reports[1].find("'Missing'"), std::string::npos) << reports[1];
}

}  // namespace
}  // namespace runtime_test
