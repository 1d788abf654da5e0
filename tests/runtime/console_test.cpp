/*
 * Checks what scripts and the runtime write on the process's output streams: console calls,
 * unhandled promise rejections and trace lines. The tests capture descriptor 1 or 2, run a bundle,
 * and wait for a report the script sends after its output before they stop the capture and compare
 * the text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/runtime/runtime_harness.h"

namespace runtime_test {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Console, LogWritesALineOnStdoutAndErrorOnStderr) {
  RuntimeHarness harness;
  CapturedOutput output(1);
  CapturedOutput errors(2);
  harness.load(R"js(
    console.log('plain', 42, {a: [1, 'x']}, null, undefined);
    console.error('bad', new Error('described'));
    report('logged');
  )js");
  ASSERT_TRUE(harness.log->waitForReports(1));
  const std::string errorText = errors.stop();
  const std::string outputText = output.stop();
  // Arguments are joined by single spaces: texts appear without quotes, objects as JSON, null and
  // undefined as words.
  EXPECT_TRUE(contains(outputText, "plain 42 {\"a\":[1,\"x\"]} null undefined\n")) << outputText;
  EXPECT_FALSE(contains(outputText, "bad"));
  EXPECT_TRUE(contains(errorText, "bad Error: described")) << errorText;
}

// A lone surrogate is printed as U+FFFD, and the line goes on after it.
TEST(Console, LogPrintsTheWholeLineOfATextWithALoneSurrogate) {
  RuntimeHarness harness;
  CapturedOutput output(1);
  harness.load(R"js(
    console.log('a\uD800b', '\uDC00');
    console.log('next');
    report('logged');
  )js");
  ASSERT_TRUE(harness.log->waitForReports(1));
  // The literal is split after \xBD because a hex escape takes in all hex digits that follow, and
  // 'b' is one.
  EXPECT_EQ(output.stop(),
            "a\xEF\xBF\xBD"
            "b \xEF\xBF\xBD\nnext\n");
}

TEST(UnhandledRejections, AreReportedOnStderrAndHandledOnesAreNot) {
  RuntimeHarness harness;
  CapturedOutput errors(2);
  harness.load(R"js(
    Promise.reject(new Error('nobody caught this'));
    Promise.reject(new Error('this was caught')).catch(() => {});
    // Settled in this order: the report comes after the first one's turn.
    Fake.hold();
    Fake.hold().catch(() => setTimeout(() => report('later'), 0));
    report('holding');
  )js");
  ASSERT_TRUE(harness.log->waitForReports(1));
  // Both promises are rejected in the order they were kept. The first has no handler; the second
  // one's handler sends 'later' through a timer, so the second report shows that the runtime has
  // had its turn to write about the first.
  harness.backend->rejectKept("E_LATE", "native rejection nobody caught");
  ASSERT_TRUE(harness.log->waitForReports(2));
  const std::string errorText = errors.stop();
  EXPECT_TRUE(contains(errorText, "unhandled promise rejection: Error: nobody caught this"))
      << errorText;
  EXPECT_TRUE(contains(errorText, "native rejection nobody caught")) << errorText;
  EXPECT_FALSE(contains(errorText, "this was caught")) << errorText;
}

TEST(Trace, PrintsNothingUnlessEnabled) {
  if (std::getenv("QUORVANE_RUNTIME_TRACE") != nullptr) {
    GTEST_SKIP() << "QUORVANE_RUNTIME_TRACE is set for this run";
  }
  // Captures from before the harness is built until after the inner scope has destroyed it, so
  // output from startup and teardown counts as well.
  CapturedOutput errors(2);
  {
    RuntimeHarness harness;
    harness.load("AppRegistry.registerComponent('main', () => () => {});");
    harness.start();
    ASSERT_TRUE(harness.log->waitForIdle());
  }
  EXPECT_EQ(errors.stop(), "");
}

}  // namespace
}  // namespace runtime_test
