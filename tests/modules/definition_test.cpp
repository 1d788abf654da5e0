/*
 * Checks that makeSyncFunction and makeAsyncFunction read the argument types off the callable's
 * parameters and pair them with the listed names. The tests call the resulting body directly with
 * ready ArgumentValues, so no module, host or conversion from BundleValue takes part.
 */
#include "platform/modules/definition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using platform::modules::ArgumentType;
using platform::modules::ArgumentValue;
using platform::modules::makeAsyncFunction;
using platform::modules::makeSyncFunction;
using platform::modules::OptionalEmpty;
using platform::modules::Promise;
using platform::modules::PromiseOutcome;
using platform::modules::Resolution;

TEST(Definition, AsyncFunctionTakesItsArgumentsFromTheCallable) {
  // Optional, so that a body that never ran differs from one that received empty values.
  std::optional<std::tuple<std::string, std::int64_t, std::int64_t>> received;
  const auto connect = makeAsyncFunction(
      "connect", {"host", "port", "timeoutMs"},
      [&](std::string host, std::int64_t port, std::int64_t timeoutMs, Promise promise) {
        received.emplace(host, port, timeoutMs);
        // The sum depends on both integers, so swapping in a wrong one shows: 80 + 5 gives the 85
        // expected below.
        promise.resolve(port + timeoutMs);
      });
  EXPECT_EQ(connect.name, "connect");
  ASSERT_EQ(connect.arguments.size(), 3u);
  // The names repeat the list given above, but the types appear nowhere in it: std::string must
  // yield text and std::int64_t must yield int64.
  const std::vector<std::pair<std::string, ArgumentType>> expected = {
      {"host", ArgumentType::text},
      {"port", ArgumentType::int64},
      {"timeoutMs", ArgumentType::int64}};
  for (std::size_t index = 0; index < expected.size(); ++index) {
    EXPECT_EQ(connect.arguments[index].name, expected[index].first);
    EXPECT_EQ(connect.arguments[index].type, expected[index].second);
  }

  // The promise's callback writes here by reference, and does so before body returns, since the
  // lambda resolves at once.
  std::optional<PromiseOutcome> outcome;
  connect.body({ArgumentValue(std::string("example.org")), ArgumentValue(std::int64_t{80}),
                ArgumentValue(std::int64_t{5})},
               Promise([&](PromiseOutcome settled) { outcome = settled; }));
  EXPECT_EQ(received, std::tuple(std::string("example.org"), std::int64_t{80}, std::int64_t{5}));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(std::get<Resolution>(*outcome).value, 85);
}

TEST(Definition, SyncFunctionTakesItsArgumentsAndResultFromTheCallable) {
  const auto ack = makeSyncFunction("ack", {"id", "bytes"},
                                    [](std::int64_t id, std::int64_t bytes) -> OptionalEmpty {
                                      // Lets one callable give both results: 4 and 4 yield an
                                      // engaged optional, 4 and 5 an empty one.
                                      if (id == bytes) {
                                        return std::monostate{};
                                      }
                                      return std::nullopt;
                                    });
  EXPECT_EQ(ack.name, "ack");
  ASSERT_EQ(ack.arguments.size(), 2u);
  EXPECT_EQ(ack.arguments[0].name, "id");
  EXPECT_EQ(ack.arguments[1].name, "bytes");
  EXPECT_EQ(ack.arguments[1].type, ArgumentType::int64);
  // Tests only whether the optional is engaged; the monostate inside carries no data.
  EXPECT_TRUE(ack.body({ArgumentValue(std::int64_t{4}), ArgumentValue(std::int64_t{4})}));
  EXPECT_FALSE(ack.body({ArgumentValue(std::int64_t{4}), ArgumentValue(std::int64_t{5})}));
}

}  // namespace
