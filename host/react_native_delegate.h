#pragma once

#include <optional>
#include <string>

#include "platform/runtime/factory/runtime_factory_delegate.h"

namespace quorvane::host {

// Tells the runtime where the bundle is: the resource "main" with the
// extension "jsbundle" in the application package. Holds no state; both
// queries may be asked from any thread.
class ReactNativeDelegate : public platform::runtime::RuntimeFactoryDelegate {
 public:
  // The bridge's own bundle URL when it has one, else bundleURL.
  std::optional<std::string> sourceURLForBridge(
      const platform::runtime::RuntimeBridge* bridge) const override;

  // The bundle resource's URL, looked up in the main bundle on every call;
  // none when the package does not hold it.
  std::optional<std::string> bundleURL() const override;

  ReactNativeDelegate() = default;
};

}  // namespace quorvane::host
