#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/factory/host_app_delegate.h"
#include "platform/runtime/factory/runtime_factory.h"
#include "platform/runtime/factory/runtime_factory_delegate.h"
#include "platform/runtime/factory/runtime_factory_provider.h"
#include "platform/ui/ui_window.h"

namespace quorvane::host {

// The application delegate. At launch it builds the runtime factory and the
// factory's delegate and keeps both; it holds the application's window,
// which the scene delegate creates; and it tells the scene delegate's base
// the factory and the root component name. Every other application event is
// its base's.
class AppDelegate : public platform::runtime::HostAppDelegate,
                    public platform::runtime::RuntimeFactoryProvider {
 public:
  using Window = std::shared_ptr<platform::ui::UIWindow>;
  using FactoryDelegate = std::shared_ptr<platform::runtime::RuntimeFactoryDelegate>;
  using Factory = std::shared_ptr<platform::runtime::RuntimeFactory>;

  AppDelegate() = default;
  // Releases the window, the factory's delegate and the factory, in that
  // order.
  ~AppDelegate() override;

  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // The window property, also the first three answers of
  // RuntimeFactoryProvider.
  Window window() const override;
  void setWindow(Window window) override;
  void modifyWindow(const std::function<void(Window&)>& body) override;

  virtual FactoryDelegate reactNativeDelegate() const;
  virtual void setReactNativeDelegate(FactoryDelegate reactNativeDelegate);
  virtual void modifyReactNativeDelegate(const std::function<void(FactoryDelegate&)>& body);

  // Also the fourth answer of RuntimeFactoryProvider: none before launch.
  Factory reactNativeFactory() const override;
  virtual void setReactNativeFactory(Factory reactNativeFactory);
  virtual void modifyReactNativeFactory(const std::function<void(Factory&)>& body);

  bool applicationDidFinishLaunchingWithOptions(
      platform::ui::UIApplication& application,
      const std::optional<platform::ui::LaunchOptions>& launchOptions) override;

  // "main", whatever state the delegate is in.
  std::string rootComponentName() const override;

 private:
  Window window_;
  FactoryDelegate reactNativeDelegate_;
  Factory reactNativeFactory_;
};

}  // namespace quorvane::host
