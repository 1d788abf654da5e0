/*
 * Runs sourceURLForBridge through a table of bridges and bundle answers, and checks both the URL
 * returned and the number of bundleURL calls behind it. A subclass with a fixed answer replaces
 * the real lookup, so no files are needed. A URL held by the bridge is returned without any
 * bundleURL call; otherwise one call is made and its answer, even none, is the result.
 */
#include "host/react_native_delegate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using platform::runtime::RuntimeBridge;
using quorvane::host::ReactNativeDelegate;

// Answers bundleURL itself and counts the calls, to show that
// sourceURLForBridge asks bundleURL as an overridable operation.
class CountingDelegate : public ReactNativeDelegate {
 public:
  explicit CountingDelegate(std::optional<std::string> answer) : answer_(std::move(answer)) {}

  std::optional<std::string> bundleURL() const override {
    ++calls;
    return answer_;
  }

  // Mutable because bundleURL is const and still has to count.
  mutable int calls = 0;

 private:
  std::optional<std::string> answer_;
};

struct BridgeCase {
  const char* name;
  std::optional<std::string> bridgeURL;  // the bridge's own; nullopt for none
  // False passes a null pointer, and bridgeURL then plays no part.
  bool bridgePresent;
  std::optional<std::string> bundleURL;
  std::optional<std::string> expected;
  int bundleURLCalls;
};

class SourceURLForBridgeTest : public testing::TestWithParam<BridgeCase> {};

TEST_P(SourceURLForBridgeTest, PrefersTheBridgesOwnURLElseAsksBundleURL) {
  const CountingDelegate delegate(GetParam().bundleURL);
  const RuntimeBridge bridge =
      GetParam().bridgeURL ? RuntimeBridge(*GetParam().bridgeURL) : RuntimeBridge();
  // Calling through the base reference shows that the base interface leads to the delegate's own
  // behaviour.
  const platform::runtime::RuntimeFactoryDelegate& asTheRuntimeSeesIt = delegate;
  EXPECT_EQ(asTheRuntimeSeesIt.sourceURLForBridge(GetParam().bridgePresent ? &bridge : nullptr),
            GetParam().expected);
  EXPECT_EQ(delegate.calls, GetParam().bundleURLCalls);
}

// The first case gives the two sources different URLs, so a wrong preference shows in the result
// as well as in the count.
INSTANTIATE_TEST_SUITE_P(
    Bridges, SourceURLForBridgeTest,
    testing::Values(BridgeCase{"BridgeURLWins", "http://127.0.0.1:8081/index.bundle", true,
                               "file:///app/main.jsbundle", "http://127.0.0.1:8081/index.bundle",
                               0},
                    BridgeCase{"BridgeURLWithoutResource", "file:///elsewhere.js", true,
                               std::nullopt, "file:///elsewhere.js", 0},
                    BridgeCase{"BridgeWithoutURL", std::nullopt, true, "file:///app/main.jsbundle",
                               "file:///app/main.jsbundle", 1},
                    BridgeCase{"NoBridge", std::nullopt, false, "file:///app/main.jsbundle",
                               "file:///app/main.jsbundle", 1},
                    BridgeCase{"NeitherHasOne", std::nullopt, true, std::nullopt, std::nullopt, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
