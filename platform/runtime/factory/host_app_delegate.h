#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui_application_delegate.h"
#include "platform/ui/ui_responder.h"

namespace platform::runtime {

// The runtime's application delegate: it hands the application's events to
// the subscribers of the generated module list, every one of them, in list
// order, and combines their answers.
class HostAppDelegate : public ui::UIResponder, public ui::UIApplicationDelegate {
 public:
  HostAppDelegate();

  // True when every subscriber accepts the launch (also when there are none).
  bool applicationDidFinishLaunchingWithOptions(
      ui::UIApplication& application,
      const std::optional<ui::LaunchOptions>& launchOptions) override;

  // Each true when at least one subscriber handled the event.
  bool applicationOpenURLOptions(ui::UIApplication& application, const std::string& url,
                                 const ui::UIApplicationOpenURLOptions& options) override;
  bool applicationContinueUserActivity(ui::UIApplication& application,
                                       const ui::NSUserActivity& userActivity) override;
  bool applicationPerformActionForShortcutItem(
      ui::UIApplication& application, const ui::UIApplicationShortcutItem& shortcutItem) override;

 private:
  std::vector<std::shared_ptr<ui::UIApplicationDelegate>> subscribers_;
};

}  // namespace platform::runtime
