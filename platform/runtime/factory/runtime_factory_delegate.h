#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/factory/runtime_bridge.h"
#include "platform/runtime/factory/runtime_extension_list.h"

namespace platform::runtime {

// What a RuntimeFactory asks about the application: where its bundle is.
// The factory asks on every start and never keeps an answer.
class RuntimeFactoryDelegate {
 public:
  virtual ~RuntimeFactoryDelegate() = default;

  // The URL of the bundle; by default none.
  virtual std::optional<std::string> bundleURL() const;

  // The URL to load through `bridge`, which may be absent; by default that
  // of bundleURL.
  virtual std::optional<std::string> sourceURLForBridge(const RuntimeBridge* bridge) const;

  const std::shared_ptr<RuntimeExtensionList>& extensionList() const { return extensionList_; }
  void setExtensionList(std::shared_ptr<RuntimeExtensionList> extensionList);

 private:
  std::shared_ptr<RuntimeExtensionList> extensionList_;
};

}  // namespace platform::runtime
