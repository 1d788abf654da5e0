/*
 * Turns a start request into a running runtime: it drops the old one, asks the delegate for a
 * bundle URL, makes a new runtime, then loads the bundle and runs the root component. The
 * runtime's failure and idle callbacks lead back to the application as exit statuses 1 and 0. The
 * bridge carries the last URL from one start to the next.
 */
#include "platform/runtime/factory/runtime_factory.h"

#include <iostream>
#include <utility>

#include "platform/runtime/factory/generated_module_list.h"
#include "platform/ui/ui_application.h"

namespace platform::runtime {
namespace {

// The runtime calls back on its own thread; ending only records the status,
// and the main thread does the rest.
std::function<void()> ending(std::weak_ptr<ui::UIApplication> application, int status) {
  // Held weakly so that the runtime's callbacks don't keep the application alive; once it is gone,
  // the call does nothing.
  return [application = std::move(application), status] {
    if (const auto alive = application.lock()) alive->terminateWithStatus(status);
  };
}

}  // namespace

RuntimeFactory::RuntimeFactory(const std::shared_ptr<RuntimeFactoryDelegate>& delegate)
    : RuntimeFactory(delegate, engineRuntimeMaker()) {}

RuntimeFactory::RuntimeFactory(const std::shared_ptr<RuntimeFactoryDelegate>& delegate,
                               RuntimeMaker makeRuntime)
    : delegate_(delegate), makeRuntime_(std::move(makeRuntime)) {}

void RuntimeFactory::startRootComponent(const std::string& moduleName,
                                        const std::shared_ptr<ui::UIWindow>& window,
                                        std::optional<std::string> initialPropertiesJson,
                                        const std::optional<RootLaunchOptions>& launchOptions) {
  const std::weak_ptr<ui::UIApplication> application = ui::UIApplication::sharedApplication();
  // The old runtime goes before the new one is made, so the factory never has two at once. This
  // happens even if no bundle is found afterwards.
  runtime_.reset();

  const auto delegate = delegate_.lock();
  // On the first start the bridge holds no URL; on a second one it holds that of the first. A
  // delegate that is gone counts as no bundle.
  const std::optional<std::string> bundleURL =
      delegate ? delegate->sourceURLForBridge(&bridge_) : std::nullopt;
  if (!bundleURL) {
    std::cerr << "runtime factory: no bundle to load for the root component \"" << moduleName
              << "\": the factory's delegate located none\n";
    ending(application, 1)();
    return;
  }

  const auto failed = ending(application, 1);
  // The error text is dropped here because the runtime has already reported it on stderr.
  runtime_ = makeRuntime_(RuntimeOptions{.modules = GeneratedModuleList::modules(),
                                         .onFailure = [failed](const std::string&) { failed(); },
                                         .onIdle = ending(application, 0)});
  // From now on the bridge knows the bundle it runs; a later start asks the
  // delegate with it.
  bridge_ = RuntimeBridge(*bundleURL);
  runtime_->loadBundle(*bundleURL);
  runtime_->runRootComponent(
      moduleName, std::move(initialPropertiesJson),
      launchOptions ? std::optional(launchOptionsJson(*launchOptions)) : std::nullopt);
  window->makeKeyAndVisible();
}

}  // namespace platform::runtime
