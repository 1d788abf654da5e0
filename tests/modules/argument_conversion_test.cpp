/*
 * Runs one table of argument lists through the fake module's "store" and "storeLater", so that
 * synchronous and asynchronous calls are held to the same conversions and the same refusal texts.
 * Each row gets its own Probe and TestHost, so counts and stored values do not carry over. An
 * accepted row must leave its converted pair in the probe. A refused row must leave the body unrun
 * and report the reason, by a thrown CallError on the sync path and by a rejection on the async
 * one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/modules/module_instance.h"
#include "tests/modules/fake_module.h"
#include "tests/support/test_host.h"

namespace modules_test {
namespace {

using platform::modules::BundleValue;
using platform::modules::CallError;
using platform::modules::invalidArgumentCode;
using platform::modules::Rejection;
using platform::modules::Resolution;

// One more than the largest 64-bit signed integer, and exact as a double. It is the first positive
// double out of range, while its negation is the smallest integer and still in range.
constexpr double twoTo63 = 9223372036854775808.0;

struct Case {
  const char* what;
  std::vector<BundleValue> arguments;
  // Either the converted arguments, or the refusal after "Fake.<function>".
  std::optional<std::pair<std::string, std::int64_t>> converted;
  // Leaves out the function name so that one row serves both tests, which each prepend their own.
  std::string refusal;
};

std::vector<Case> cases() {
  const auto nan = std::numeric_limits<double>::quiet_NaN();
  const auto infinity = std::numeric_limits<double>::infinity();
  // Doubles just below 2^63 lie 1024 apart, so this is 2^63 - 1024, and the cast to int64 in its
  // row cannot overflow.
  const auto largestBelow2To63 = std::nextafter(twoTo63, 0.0);
  const auto converts = [](std::string label, std::int64_t value) {
    return std::optional(std::pair(std::move(label), value));
  };
  // A row appends what was received: value + "1.5" ends up as "Fake.store: argument 2 (value) must
  // be a 64-bit integer, got 1.5". Positions count from 1.
  const std::string value = ": argument 2 (value) must be a 64-bit integer, got ";
  const std::string label = ": argument 1 (label) must be a text, got ";
  return {
      {"integral double", {"a", 42.0}, converts("a", 42), ""},
      {"negative zero", {"a", -0.0}, converts("a", 0), ""},
      {"64-bit integer", {"a", std::int64_t{-7}}, converts("a", -7), ""},
      {"-2^63", {"a", -twoTo63}, converts("a", std::numeric_limits<std::int64_t>::min()), ""},
      {"largest double below 2^63",
       {"a", largestBelow2To63},
       converts("a", static_cast<std::int64_t>(largestBelow2To63)),
       ""},
      {"empty text", {"", 1.0}, converts("", 1), ""},
      {"fraction", {"a", 1.5}, std::nullopt, value + "1.5"},
      {"NaN", {"a", nan}, std::nullopt, value + "NaN"},
      {"Infinity", {"a", infinity}, std::nullopt, value + "Infinity"},
      {"-Infinity", {"a", -infinity}, std::nullopt, value + "-Infinity"},
      {"2^63", {"a", twoTo63}, std::nullopt, value + "9223372036854775808"},
      {"text for an integer", {"a", "12"}, std::nullopt, value + "a text"},
      {"boolean for an integer", {"a", true}, std::nullopt, value + "a boolean"},
      {"null for an integer", {"a", nullptr}, std::nullopt, value + "null"},
      {"undefined for an integer", {"a", std::monostate{}}, std::nullopt, value + "undefined"},
      {"double for a text", {3.0, 1.0}, std::nullopt, label + "a number"},
      {"integer for a text", {std::int64_t{3}, 1.0}, std::nullopt, label + "a number"},
      {"boolean for a text", {false, 1.0}, std::nullopt, label + "a boolean"},
      {"null for a text", {nullptr, 1.0}, std::nullopt, label + "null"},
      {"undefined for a text", {std::monostate{}, 1.0}, std::nullopt, label + "undefined"},
      {"second missing", {"a"}, std::nullopt, ": argument 2 (value) is missing"},
      {"both missing", {}, std::nullopt, ": argument 1 (label) is missing"},
      {"one too many", {"a", 1.0, 2.0}, std::nullopt, " expects 2 arguments, got 3"},
  };
}

TEST(ArgumentConversion, SyncCallsConvertOrThrowWithoutRunningTheBody) {
  for (const auto& test : cases()) {
    SCOPED_TRACE(test.what);
    auto probe = std::make_shared<Probe>();
    testing_support::TestHost host(fakeRegistration(probe));
    if (test.converted) {
      EXPECT_TRUE(host.callSync("store", test.arguments).has_value());
      EXPECT_EQ(probe->stored, test.converted);
    } else {
      try {
        host.callSync("store", test.arguments);
        // Reached only if the call returned. It records the failure without throwing, so the
        // handler below cannot swallow it.
        ADD_FAILURE() << "the call was not refused";
      } catch (const CallError& refused) {
        EXPECT_EQ(refused.what(), "Fake.store" + test.refusal);
      }
      // The exception alone would not show this: zero runs means the refusal came before the body.
      EXPECT_EQ(probe->bodyRuns, 0);
    }
  }
}

TEST(ArgumentConversion, AsyncCallsConvertOrRejectWithoutRunningTheBody) {
  for (const auto& test : cases()) {
    SCOPED_TRACE(test.what);
    auto probe = std::make_shared<Probe>();
    testing_support::TestHost host(fakeRegistration(probe));
    const auto call = host.callAsync("storeLater", test.arguments);
    // Asked for without waiting: "storeLater" settles inside its body and a refusal runs no body,
    // so the outcome must be there once callAsync returns.
    const auto outcome = host.outcome(call);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(host.settlementCount(call), 1u);
    if (test.converted) {
      ASSERT_TRUE(std::holds_alternative<Resolution>(*outcome));
      EXPECT_EQ(std::get<Resolution>(*outcome).value, test.converted->second);
      EXPECT_EQ(probe->stored, test.converted);
    } else {
      ASSERT_TRUE(std::holds_alternative<Rejection>(*outcome));
      EXPECT_EQ(std::get<Rejection>(*outcome).code, invalidArgumentCode);
      EXPECT_EQ(std::get<Rejection>(*outcome).message, "Fake.storeLater" + test.refusal);
      EXPECT_EQ(probe->bodyRuns, 0);
    }
  }
}

}  // namespace
}  // namespace modules_test
