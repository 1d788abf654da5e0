/*
 * Brings up the user interface of a connecting window scene. It finds the factory through the
 * shared application's delegate, makes the window, starts the root component with the launch
 * options, then replays the scene's URLs, activities and shortcut to the application delegate.
 */
#include "platform/runtime/factory/host_scene_delegate.h"

#include <utility>

#include "platform/runtime/factory/runtime_factory_provider.h"
#include "platform/ui/ui_application.h"
#include "platform/ui/ui_application_delegate.h"
#include "platform/ui/ui_window.h"

namespace platform::runtime {
namespace {

// The first URL and the first web-browsing activity; none when the scene
// was opened with neither.
std::optional<RootLaunchOptions> launchOptionsFor(const ui::UISceneConnectionOptions& options) {
  RootLaunchOptions launchOptions;
  if (!options.URLContexts.empty()) launchOptions.url = options.URLContexts.front().URL;
  for (const auto& activity : options.userActivities) {
    if (activity.activityType == ui::NSUserActivityTypeBrowsingWeb) {
      launchOptions.userActivity = activity;
      break;
    }
  }
  // None rather than an empty struct: the factory would turn the latter into "{}", while for none
  // it passes no launch options at all.
  if (!launchOptions.url && !launchOptions.userActivity) return std::nullopt;
  return launchOptions;
}

}  // namespace

void HostSceneDelegate::sceneWillConnectToSession(
    const std::shared_ptr<ui::UIScene>& scene,
    const std::shared_ptr<ui::UISceneSession>& /*session*/,
    const ui::UISceneConnectionOptions& options) {
  const auto windowScene = std::dynamic_pointer_cast<ui::UIWindowScene>(scene);
  if (windowScene == nullptr) return;

  // A host whose application delegate provides no factory is misbuilt;
  // nothing starts then.
  const auto application = ui::UIApplication::sharedApplication();
  // Each step passes a null on, so the single factory check below covers a missing application, a
  // missing delegate and a delegate of another type. Past that check, application and appDelegate
  // are not null, which the loops further down rely on.
  const auto appDelegate = application ? application->delegate() : nullptr;
  const auto provider = std::dynamic_pointer_cast<RuntimeFactoryProvider>(appDelegate);
  const auto factory = provider ? provider->reactNativeFactory() : nullptr;
  if (factory == nullptr) return;

  auto window = std::make_shared<ui::UIWindow>(windowScene);
  // Both holders get the window before the start, so it can already be found there when the start
  // asks the factory's delegate for the bundle.
  setWindow(window);
  provider->setWindow(window);
  factory->startRootComponent(provider->rootComponentName(), window, initialProperties(),
                              launchOptionsFor(options));

  // All URLs are delivered here, although the launch options name just the first: for a scene
  // opened with two, the root component is told one and the application delegate gets both.
  for (const auto& context : options.URLContexts) {
    appDelegate->applicationOpenURLOptions(*application, context.URL, context.options);
  }
  for (const auto& activity : options.userActivities) {
    appDelegate->applicationContinueUserActivity(*application, activity);
  }
  if (options.shortcutItem) {
    appDelegate->applicationPerformActionForShortcutItem(*application, *options.shortcutItem);
  }
}

void HostSceneDelegate::setWindow(std::shared_ptr<ui::UIWindow> window) {
  window_ = std::move(window);
}

}  // namespace platform::runtime
