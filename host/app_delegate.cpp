#include "host/app_delegate.h"

#include <utility>

#include "host/react_native_delegate.h"
#include "platform/runtime/factory/runtime_extension_list.h"
#include "platform/ui/object_runtime.h"

namespace quorvane::host {
namespace {

// The name the bundle registers its root component under.
constexpr char mainComponentName[] = "main";

// Known to the object runtime under its own type name, which the process
// entry asks for.
const platform::ui::ClassRegistration<AppDelegate> registration;

}  // namespace

AppDelegate::~AppDelegate() {
  window_.reset();
  reactNativeDelegate_.reset();
  reactNativeFactory_.reset();
}

AppDelegate::Window AppDelegate::window() const { return window_; }

void AppDelegate::setWindow(Window window) { window_ = std::move(window); }

void AppDelegate::modifyWindow(const std::function<void(Window&)>& body) { body(window_); }

AppDelegate::FactoryDelegate AppDelegate::reactNativeDelegate() const {
  return reactNativeDelegate_;
}

void AppDelegate::setReactNativeDelegate(FactoryDelegate reactNativeDelegate) {
  reactNativeDelegate_ = std::move(reactNativeDelegate);
}

void AppDelegate::modifyReactNativeDelegate(const std::function<void(FactoryDelegate&)>& body) {
  body(reactNativeDelegate_);
}

AppDelegate::Factory AppDelegate::reactNativeFactory() const { return reactNativeFactory_; }

void AppDelegate::setReactNativeFactory(Factory reactNativeFactory) {
  reactNativeFactory_ = std::move(reactNativeFactory);
}

void AppDelegate::modifyReactNativeFactory(const std::function<void(Factory&)>& body) {
  body(reactNativeFactory_);
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(
    platform::ui::UIApplication& application,
    const std::optional<platform::ui::LaunchOptions>& launchOptions) {
  auto delegate = std::make_shared<ReactNativeDelegate>();
  auto factory = std::make_shared<platform::runtime::RuntimeFactory>(delegate);
  // The factory exists before its delegate gets the extension list.
  delegate->setExtensionList(std::make_shared<platform::runtime::RuntimeExtensionList>());
  setReactNativeDelegate(std::move(delegate));
  setReactNativeFactory(std::move(factory));
  // The options go on as they came: absent ones stay absent.
  return HostAppDelegate::applicationDidFinishLaunchingWithOptions(application, launchOptions);
}

std::string AppDelegate::rootComponentName() const { return mainComponentName; }

}  // namespace quorvane::host
