#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/factory/runtime_factory_delegate.h"

namespace ui_test_support {

// A factory delegate that answers a fixed bundle URL and records the bundle
// URL of every bridge it is asked about (none for an absent bridge).
class ScriptedFactoryDelegate : public platform::runtime::RuntimeFactoryDelegate {
 public:
  explicit ScriptedFactoryDelegate(const std::optional<std::string>& answer) : answer_(answer) {}

  std::optional<std::string> sourceURLForBridge(
      const platform::runtime::RuntimeBridge* bridge) const override {
    bridgeURLs.push_back(bridge != nullptr ? bridge->bundleURL() : std::nullopt);
    return answer_;
  }

  mutable std::vector<std::optional<std::string>> bridgeURLs;

 private:
  std::optional<std::string> answer_;
};

}  // namespace ui_test_support
