#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui_application_delegate.h"
#include "tests/ui/support/event_log.h"

namespace ui_test_support {

// An application-delegate subscriber that answers as told and records every
// event with its arguments.
class RecordingSubscriber : public platform::ui::UIApplicationDelegate {
 public:
  RecordingSubscriber(std::string name, std::shared_ptr<EventLog> log);

  bool launchAnswer = true;
  bool handledAnswer = false;  // the answer to every other event

  // The arguments of the last launch; `launched` tells whether one came.
  bool launched = false;
  const platform::ui::UIApplication* launchApplication = nullptr;
  std::optional<platform::ui::LaunchOptions> launchOptions;

  std::vector<std::string> openedURLs;
  std::vector<platform::ui::NSUserActivity> continuedActivities;
  std::vector<std::string> shortcutTypes;
  std::vector<const platform::ui::UIApplication*> eventApplications;

  bool applicationDidFinishLaunchingWithOptions(
      platform::ui::UIApplication& application,
      const std::optional<platform::ui::LaunchOptions>& launchOptions) override;
  bool applicationOpenURLOptions(platform::ui::UIApplication& application, const std::string& url,
                                 const platform::ui::UIApplicationOpenURLOptions& options) override;
  bool applicationContinueUserActivity(platform::ui::UIApplication& application,
                                       const platform::ui::NSUserActivity& userActivity) override;
  bool applicationPerformActionForShortcutItem(
      platform::ui::UIApplication& application,
      const platform::ui::UIApplicationShortcutItem& shortcutItem) override;

 private:
  std::string name_;
  std::shared_ptr<EventLog> log_;
};

// The subscribers that the test generated module list hands to every
// HostAppDelegate created from now on; empty unless a test sets it.
std::vector<std::shared_ptr<platform::ui::UIApplicationDelegate>>& testSubscribers();

// The class names of the modules in the test generated module list.
inline constexpr char testModuleClassName[] = "TestModule";

}  // namespace ui_test_support
