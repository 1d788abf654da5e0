#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/runtime/factory/runtime_factory.h"
#include "platform/ui/ui_window.h"

namespace platform::runtime {

// What the application delegate offers the scene delegate's base: the
// window to store, the factory to start with and the root component's name.
class RuntimeFactoryProvider {
 public:
  virtual ~RuntimeFactoryProvider() = default;

  virtual std::shared_ptr<ui::UIWindow> window() const = 0;
  virtual void setWindow(std::shared_ptr<ui::UIWindow> window) = 0;
  // Hands `body` the stored window itself for one read-modify-write.
  virtual void modifyWindow(const std::function<void(std::shared_ptr<ui::UIWindow>&)>& body) = 0;
  virtual std::shared_ptr<RuntimeFactory> reactNativeFactory() const = 0;
  virtual std::string rootComponentName() const = 0;
};

}  // namespace platform::runtime
