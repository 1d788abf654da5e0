/*
 * Locates the script bundle, preferring the URL a bridge carries over the resource in the
 * application package.
 */
#include "host/react_native_delegate.h"

#include "platform/foundation/bundle.h"

namespace quorvane::host {
namespace {

constexpr char bundleResourceName[] = "main";
constexpr char bundleResourceExtension[] = "jsbundle";

}  // namespace

std::optional<std::string> ReactNativeDelegate::sourceURLForBridge(
    const platform::runtime::RuntimeBridge* bridge) const {
  // A null bridge and a bridge without a URL both fall through to the packaged bundle.
  if (bridge != nullptr && bridge->bundleURL()) return bridge->bundleURL();
  return bundleURL();
}

std::optional<std::string> ReactNativeDelegate::bundleURL() const {
  return platform::foundation::Bundle::mainBundle().urlForResource(bundleResourceName,
                                                                   bundleResourceExtension);
}

}  // namespace quorvane::host
