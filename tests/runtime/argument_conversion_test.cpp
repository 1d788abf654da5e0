/*
 * Makes calls from JavaScript whose arguments do or do not convert to 64-bit integers or texts,
 * and checks what the caller and the native body see of them. Two tables pair a call, kept as
 * source text, with fragments its error message must contain. Each refused call runs in a harness
 * of its own, reports its error as one string joined with '|', and must leave the body counter at
 * zero. Asynchronous calls have to reject their promise, synchronous ones have to throw.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/runtime/runtime_harness.h"

namespace runtime_test {
namespace {

struct RefusedCall {
  std::string call;                       // a call of a Fake function, as the bundle writes it
  // Matched as substrings, in any order. Texts, booleans, null, fractions and missing arguments
  // are named by parameter, as in "value"; objects, functions, symbols and BigInts by position, as
  // in "argument 1".
  std::vector<std::string> messageParts;  // what the error message must name
};

// later(value, delayMs) is asynchronous, present(id) synchronous; both take
// 64-bit integers. fail(code, message) takes texts.
const std::vector<RefusedCall> asyncCases = {
    {"Fake.later(1.5, 0)", {"Fake.later", "value", "1.5"}},
    {"Fake.later(2 ** 63, 0)", {"Fake.later", "value"}},
    {"Fake.later(-(2 ** 64), 0)", {"Fake.later", "value"}},
    {"Fake.later(Infinity, 0)", {"Fake.later", "value", "Infinity"}},
    {"Fake.later(NaN, 0)", {"Fake.later", "value", "NaN"}},
    {"Fake.later('7', 0)", {"Fake.later", "value", "text"}},
    {"Fake.later(7)", {"Fake.later", "delayMs", "missing"}},
    {"Fake.later(true, 0)", {"Fake.later", "value", "boolean"}},
    {"Fake.later(null, 0)", {"Fake.later", "value", "null"}},
    {"Fake.later(1, {})", {"Fake.later", "argument 2", "object"}},
    {"Fake.later(1, 2n)", {"Fake.later", "argument 2", "BigInt"}},
    {"Fake.later(Symbol('s'), 0)", {"Fake.later", "argument 1", "symbol"}},
    {"Fake.fail(1, 'message')", {"Fake.fail", "code", "text"}},
    {"Fake.later(1, 2, 3)", {"Fake.later", "2 arguments"}},
};

const std::vector<RefusedCall> syncCases = {
    {"Fake.present(0.25)", {"Fake.present", "id", "0.25"}},
    {"Fake.present()", {"Fake.present", "id", "missing"}},
    {"Fake.present('1')", {"Fake.present", "id", "text"}},
    {"Fake.present([1])", {"Fake.present", "argument 1", "object"}},
    {"Fake.present(() => 1)", {"Fake.present", "argument 1", "function"}},
};

void expectNamed(const std::string& message, const RefusedCall& refused) {
  // The expectation is not fatal, so one run lists all the parts a message lacks.
  for (const auto& part : refused.messageParts) {
    EXPECT_NE(message.find(part), std::string::npos) << "'" << part << "' missing in: " << message;
  }
}

TEST(ArgumentConversion, AsyncCallsThatDoNotConvertAreRejectedWithoutRunningTheBody) {
  for (const auto& refused : asyncCases) {
    SCOPED_TRACE(refused.call);
    // A new harness per case starts the body count from zero and keeps reports of earlier cases
    // out of the log.
    RuntimeHarness harness;
    // Both handlers report, so the wait ends whether the promise resolves or rejects. A call that
    // threw at once would never reach `.then`, and the wait below would fail.
    harness.load(refused.call + R"js(.then(
        () => report('resolved'),
        (error) => report((error instanceof Error) + '|' + error.code + '|' + error.message));
    )js");
    ASSERT_TRUE(harness.log->waitForReports(1));
    const std::string text = harness.log->reportTexts().at(0);
    // rfind with position 0 can match only at the start, which makes this a prefix check;
    // 'resolved' fails it.
    EXPECT_EQ(text.rfind("true|ERR_INVALID_ARGUMENT|", 0), 0u) << text;
    expectNamed(text, refused);
    EXPECT_EQ(harness.backend->bodyRuns, 0);
  }
}

TEST(ArgumentConversion, SyncCallsThatDoNotConvertThrowATypeErrorWithoutRunningTheBody) {
  for (const auto& refused : syncCases) {
    SCOPED_TRACE(refused.call);
    RuntimeHarness harness;
    harness.load("try { " + refused.call + R"js(; report('returned'); }
        catch (error) { report((error instanceof TypeError) + '|' + error.message); }
    )js");
    ASSERT_TRUE(harness.log->waitForReports(1));
    const std::string text = harness.log->reportTexts().at(0);
    EXPECT_EQ(text.rfind("true|", 0), 0u) << text;
    expectNamed(text, refused);
    EXPECT_EQ(harness.backend->bodyRuns, 0);
  }
}

TEST(ArgumentConversion, IntegralNumbersWithinRangeReachTheBody) {
  RuntimeHarness harness;
  // Promise.all keeps the order of the calls whichever thread settles first, so the joined text is
  // predictable: "-9007199254740992 9007199254740992 0".
  harness.load(R"js(
    Promise.all([Fake.later(-(2 ** 53), 0), Fake.later(2 ** 53, 0), Fake.later(-0, 0)])
        .then((values) => report(values.join(' ')));
  )js");
  ASSERT_TRUE(harness.log->waitForReports(1));
  const std::int64_t exact = std::int64_t{1} << 53;  // the largest exactly held integer
  EXPECT_EQ(harness.log->reportTexts().at(0),
            std::to_string(-exact) + " " + std::to_string(exact) + " 0");
  EXPECT_EQ(harness.backend->bodyRuns, 3);
}

}  // namespace
}  // namespace runtime_test
