#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/factory/root_launch_options.h"
#include "platform/runtime/factory/runtime_bridge.h"
#include "platform/runtime/factory/runtime_factory_delegate.h"
#include "platform/runtime/factory/runtime_instance.h"
#include "platform/ui/ui_window.h"

namespace platform::runtime {

// Starts the application's root components. The factory holds its delegate
// weakly: once the delegate is gone, the factory learns no bundle location.
// Main thread only.
class RuntimeFactory {
 public:
  explicit RuntimeFactory(const std::shared_ptr<RuntimeFactoryDelegate>& delegate);
  RuntimeFactory(const std::shared_ptr<RuntimeFactoryDelegate>& delegate, RuntimeMaker makeRuntime);

  RuntimeFactory(const RuntimeFactory&) = delete;
  RuntimeFactory& operator=(const RuntimeFactory&) = delete;

  std::shared_ptr<RuntimeFactoryDelegate> delegate() const { return delegate_.lock(); }

  // Tears down the runtime started before, if any, asks the delegate which
  // bundle to load through the factory's bridge, makes a runtime with the
  // generated module list, loads the bundle into it, calls the root
  // component `moduleName` with the initial properties (JSON) and the
  // launch options, and makes `window` the key window. Without a bundle
  // location it reports so on stderr and ends the application with status 1.
  // Later the runtime ends the application: with status 1 when the bundle
  // fails, with 0 once it can never run JavaScript again.
  void startRootComponent(const std::string& moduleName,
                          const std::shared_ptr<ui::UIWindow>& window,
                          std::optional<std::string> initialPropertiesJson,
                          const std::optional<RootLaunchOptions>& launchOptions);

 private:
  std::weak_ptr<RuntimeFactoryDelegate> delegate_;
  RuntimeMaker makeRuntime_;
  RuntimeBridge bridge_;
  std::unique_ptr<RuntimeInstance> runtime_;
};

}  // namespace platform::runtime
