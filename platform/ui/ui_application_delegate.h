#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/launch_options.h"
#include "platform/ui/open_url_options.h"
#include "platform/ui/ui_scene.h"
#include "platform/ui/user_activity.h"

namespace platform::ui {

class UIApplication;
class UIWindow;

// What the application tells its delegate. Every message is optional: the
// defaults accept the launch and handle nothing else. The events are
// answered at once; there are no completion handlers.
class UIApplicationDelegate {
 public:
  virtual ~UIApplicationDelegate() = default;

  // Launching has finished; the options are absent when the application was
  // not launched with any.
  virtual bool applicationDidFinishLaunchingWithOptions(
      UIApplication& /*application*/, const std::optional<LaunchOptions>& /*launchOptions*/) {
    return true;
  }

  // True when the delegate opened the URL.
  virtual bool applicationOpenURLOptions(UIApplication& /*application*/, const std::string& /*url*/,
                                         const UIApplicationOpenURLOptions& /*options*/) {
    return false;
  }

  // True when the delegate continued the activity.
  virtual bool applicationContinueUserActivity(UIApplication& /*application*/,
                                               const NSUserActivity& /*userActivity*/) {
    return false;
  }

  // True when the delegate performed the quick action.
  virtual bool applicationPerformActionForShortcutItem(
      UIApplication& /*application*/, const UIApplicationShortcutItem& /*shortcutItem*/) {
    return false;
  }

  // The delegate's window property; a delegate without one answers none.
  virtual std::shared_ptr<UIWindow> window() const { return nullptr; }
  virtual void setWindow(std::shared_ptr<UIWindow> /*window*/) {}
};

}  // namespace platform::ui
