/*
 * Loads bundles that fail in different ways and checks that the failure reaches both the harness's
 * log and stderr. The table-driven test covers errors during loading, in the root component, in a
 * timer and in a listener; two further tests cover a bundle that does not exist and a root
 * component nobody registered. Stderr is captured before the step that fails, and the capture is
 * stopped only after the log has received the failure.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/runtime/runtime_harness.h"

namespace runtime_test {
namespace {

void expectContains(const std::string& text, const std::vector<std::string>& parts) {
  for (const auto& part : parts) {
    EXPECT_NE(text.find(part), std::string::npos) << "'" << part << "' missing in: " << text;
  }
}

// Runs `source` as a bundle (and its root component "main") and returns the
// first failure and what the runtime wrote on stderr by then.
struct Outcome {
  std::string failure;
  std::string stderrText;
};

// The capture starts before the load, since a bundle may already fail there. The wait uses EXPECT
// because ASSERT cannot be used in a function that returns a value; after a timeout the failure is
// therefore returned as an empty string instead of calling front() on an empty list.
Outcome failureOf(RuntimeHarness& harness, const std::string& source, bool startRoot) {
  CapturedOutput errors(2);
  harness.load(source);
  if (startRoot) {
    harness.start();
  }
  EXPECT_TRUE(harness.log->waitForFailure());
  const auto failures = harness.log->failures();
  return Outcome{failures.empty() ? "" : failures.front(), errors.stop()};
}

struct FailingBundle {
  std::string name;
  std::string source;
  bool startRoot;
  // Parts ending in '@' look for a function's name in the stack trace: "inner@" and "outer@"
  // together require both frames of the nested call.
  std::vector<std::string> expected;  // in the failure, besides the bundle's URL
};

TEST(BundleFailures, AreReportedOnStderrAndToTheOwnerWithMessageAndPlace) {
  const std::vector<FailingBundle> cases = {
      {"exception while loading",
       "function inner() { throw new Error('boom while loading'); }\n"
       "function outer() { inner(); }\nouter();\n",
       false,
       {"boom while loading", "inner@", "outer@"}},
      {"syntax error", "const x = ;\n", false, {"SyntaxError"}},
      {"exception in the root component",
       "AppRegistry.registerComponent('main', () => function App() {\n"
       "  throw new TypeError('boom in App');\n});\n",
       true,
       {"root component 'main'", "TypeError: boom in App", "App@"}},
      {"exception in a timer",
       "setTimeout(function tick() { throw new Error('boom in timer'); }, 0);\n",
       false,
       {"timer", "boom in timer", "tick@"}},
      {"exception in a listener",
       "Fake.addListener('onPing', function onPing() { throw new Error('boom in listener'); });\n"
       "Fake.emit('onPing');\n",
       false,
       {"Fake onPing", "boom in listener", "onPing@"}},
  };
  for (const auto& failing : cases) {
    SCOPED_TRACE(failing.name);
    RuntimeHarness harness;
    const Outcome outcome = failureOf(harness, failing.source, failing.startRoot);
    expectContains(outcome.failure, failing.expected);
    expectContains(outcome.failure, {harness.bundleUrl()});
    // What the owner is told has been written on stderr.
    expectContains(outcome.stderrText, {outcome.failure});
  }
}

TEST(BundleFailures, AMissingBundleIsReportedWithItsPathAndReason) {
  const BundleFile neighbour("");
  // Adding a suffix to the URL of a bundle file gives a path beside it where no file is expected.
  const std::string url = neighbour.url() + "-missing";
  RuntimeHarness harness;
  CapturedOutput errors(2);
  harness.loadUrl(url);
  // Fatal on purpose: front() below needs at least one failure in the list.
  ASSERT_TRUE(harness.log->waitForFailure());
  const std::string stderrText = errors.stop();
  const std::string failure = harness.log->failures().front();
  expectContains(failure, {url, "No such file or directory"});
  expectContains(stderrText, {failure});
}

TEST(BundleFailures, AnUnknownRootComponentIsReported) {
  RuntimeHarness harness;
  // Registers a component under another name, so the bundle itself loads and the failure comes
  // from looking up 'main' in start().
  harness.load("AppRegistry.registerComponent('other', () => () => {});\n");
  CapturedOutput errors(2);
  harness.start("main");
  ASSERT_TRUE(harness.log->waitForFailure());
  const std::string stderrText = errors.stop();
  expectContains(harness.log->failures().front(), {"'main'"});
  expectContains(stderrText, {harness.log->failures().front()});
}

}  // namespace
}  // namespace runtime_test
