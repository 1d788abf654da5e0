/*
 * Implements a delegate double whose overrides each log a line starting with the subscriber's
 * name, store what they were given and return a preset answer. Launches answer with launchAnswer,
 * the other events with handledAnswer. It also holds the subscriber list that tests fill.
 */
#include "tests/ui/support/recording_subscriber.h"

#include <utility>

namespace ui_test_support {

RecordingSubscriber::RecordingSubscriber(std::string name, std::shared_ptr<EventLog> log)
    : name_(std::move(name)), log_(std::move(log)) {}

bool RecordingSubscriber::applicationDidFinishLaunchingWithOptions(
    platform::ui::UIApplication& application,
    const std::optional<platform::ui::LaunchOptions>& options) {
  log_->push_back(name_ + " launch");
  launched = true;
  // Keeps only the address, so it may be compared later but not followed once the application is
  // gone.
  launchApplication = &application;
  launchOptions = options;
  return launchAnswer;
}

bool RecordingSubscriber::applicationOpenURLOptions(
    platform::ui::UIApplication& application, const std::string& url,
    const platform::ui::UIApplicationOpenURLOptions& /*options*/) {
  log_->push_back(name_ + " openURL " + url);
  openedURLs.push_back(url);
  // The three non-launch events share this list, one entry per event in order of arrival.
  eventApplications.push_back(&application);
  return handledAnswer;
}

bool RecordingSubscriber::applicationContinueUserActivity(
    platform::ui::UIApplication& application, const platform::ui::NSUserActivity& userActivity) {
  log_->push_back(name_ + " continueUserActivity " + userActivity.activityType);
  continuedActivities.push_back(userActivity);
  eventApplications.push_back(&application);
  return handledAnswer;
}

bool RecordingSubscriber::applicationPerformActionForShortcutItem(
    platform::ui::UIApplication& application,
    const platform::ui::UIApplicationShortcutItem& shortcutItem) {
  log_->push_back(name_ + " shortcut " + shortcutItem.type);
  shortcutTypes.push_back(shortcutItem.type);
  eventApplications.push_back(&application);
  return handledAnswer;
}

std::vector<std::shared_ptr<platform::ui::UIApplicationDelegate>>& testSubscribers() {
  // Lives until the program ends, so a test that fills the list must clear it again for the next
  // one.
  static std::vector<std::shared_ptr<platform::ui::UIApplicationDelegate>> subscribers;
  return subscribers;
}

}  // namespace ui_test_support
