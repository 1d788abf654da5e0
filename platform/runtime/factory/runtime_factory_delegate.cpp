/*
 * Supplies the defaults for a delegate: sourceURLForBridge ignores the bridge and asks the virtual
 * bundleURL, so overriding bundleURL alone is enough to name a bundle.
 */
#include "platform/runtime/factory/runtime_factory_delegate.h"

#include <utility>

namespace platform::runtime {

std::optional<std::string> RuntimeFactoryDelegate::bundleURL() const { return std::nullopt; }

std::optional<std::string> RuntimeFactoryDelegate::sourceURLForBridge(
    const RuntimeBridge* /*bridge*/) const {
  return bundleURL();
}

void RuntimeFactoryDelegate::setExtensionList(std::shared_ptr<RuntimeExtensionList> extensionList) {
  extensionList_ = std::move(extensionList);
}

}  // namespace platform::runtime
