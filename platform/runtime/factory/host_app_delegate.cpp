/*
 * Spreads application events over a list of subscribers and folds their answers into one. The
 * launch answer starts true and is combined with "and"; the other events start false and are
 * combined with "or".
 */
#include "platform/runtime/factory/host_app_delegate.h"

#include "platform/runtime/factory/generated_module_list.h"

namespace platform::runtime {

// The list is asked for once, so the same subscriber instances see the launch and the later events
// and can keep state between them.
HostAppDelegate::HostAppDelegate() : subscribers_(GeneratedModuleList::appDelegateSubscribers()) {}

bool HostAppDelegate::applicationDidFinishLaunchingWithOptions(
    ui::UIApplication& application, const std::optional<ui::LaunchOptions>& launchOptions) {
  bool accepted = true;
  for (const auto& subscriber : subscribers_) {
    // The call stands left of && so that short-circuiting can't skip it. With answers false then
    // true, both subscribers are called and the result is false.
    accepted = subscriber->applicationDidFinishLaunchingWithOptions(application, launchOptions) &&
               accepted;
  }
  return accepted;
}

bool HostAppDelegate::applicationOpenURLOptions(ui::UIApplication& application,
                                                const std::string& url,
                                                const ui::UIApplicationOpenURLOptions& options) {
  bool handled = false;
  for (const auto& subscriber : subscribers_) {
    // The call comes first here too: after one subscriber returns true the next is still told, and
    // the result stays true.
    handled = subscriber->applicationOpenURLOptions(application, url, options) || handled;
  }
  return handled;
}

bool HostAppDelegate::applicationContinueUserActivity(ui::UIApplication& application,
                                                      const ui::NSUserActivity& userActivity) {
  bool handled = false;
  for (const auto& subscriber : subscribers_) {
    handled = subscriber->applicationContinueUserActivity(application, userActivity) || handled;
  }
  return handled;
}

bool HostAppDelegate::applicationPerformActionForShortcutItem(
    ui::UIApplication& application, const ui::UIApplicationShortcutItem& shortcutItem) {
  bool handled = false;
  for (const auto& subscriber : subscribers_) {
    handled =
        subscriber->applicationPerformActionForShortcutItem(application, shortcutItem) || handled;
  }
  return handled;
}

}  // namespace platform::runtime
