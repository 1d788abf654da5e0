#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/runtime.h"

namespace platform::runtime {

// One running runtime as the factory drives it. Destroying it tears the
// runtime down, destroy hooks included.
class RuntimeInstance {
 public:
  virtual ~RuntimeInstance() = default;
  virtual void loadBundle(const std::string& bundleURL) = 0;
  virtual void runRootComponent(const std::string& name,
                                std::optional<std::string> initialPropertiesJson,
                                std::optional<std::string> launchOptionsJson) = 0;
};

// How a factory makes its runtime; tests make one that only records.
using RuntimeMaker = std::function<std::unique_ptr<RuntimeInstance>(RuntimeOptions options)>;

// Makes JavaScriptCore runtimes (platform::runtime::Runtime).
RuntimeMaker engineRuntimeMaker();

}  // namespace platform::runtime
