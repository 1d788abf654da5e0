/*
 * Captures descriptor 2 in two stretches, one up to the loaded bundle and one around the
 * tear-down, to show that the trace line about destroyed modules appears in the second and not in
 * the first.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/runtime/runtime_harness.h"

namespace runtime_test {
namespace {

// Runs with QUORVANE_RUNTIME_TRACE=1 (set by the test's environment).
TEST(Trace, SaysWhenTheModulesHaveBeenDestroyed) {
  CapturedOutput errors(2);
  RuntimeHarness harness;
  harness.load("report('loaded');");
  ASSERT_TRUE(harness.log->waitForReports(1));
  EXPECT_EQ(errors.stop().find("runtime: modules destroyed"), std::string::npos);
  CapturedOutput errorsAtTeardown(2);
  harness.destroyRuntime();
  const std::string text = errorsAtTeardown.stop();
  EXPECT_EQ(harness.backend->destroyRuns, 1);
  EXPECT_NE(text.find("runtime: modules destroyed\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace runtime_test
