/*
 * Checks how HostAppDelegate hands application events to the registered subscribers and combines
 * their answers into one. subscribe() registers recording subscribers named s0, s1 and so on in
 * the list from testSubscribers(), then builds the delegate. They write to one shared log, which
 * the tests compare with the lines from everySubscriberSaw(), so the order is checked as well as
 * the delivery.
 */
#include "platform/runtime/factory/host_app_delegate.h"

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui_application.h"
#include "tests/ui/support/recording_subscriber.h"

namespace {

using platform::runtime::HostAppDelegate;
using platform::ui::LaunchOptions;
using platform::ui::NSUserActivity;
using platform::ui::UIApplication;
using platform::ui::UIApplicationShortcutItem;
using ui_test_support::EventLog;
using ui_test_support::RecordingSubscriber;

class HostAppDelegateTest : public testing::Test {
 protected:
  // The list is shared between tests; subscribers left in it would also receive the events of the
  // next test.
  void TearDown() override { ui_test_support::testSubscribers().clear(); }

  // Subscribers answering `launchAnswers` to the launch and `handledAnswers`
  // to every other event; the delegate is created with them.
  void subscribe(const std::vector<bool>& answers) {
    for (std::size_t i = 0; i < answers.size(); ++i) {
      auto subscriber = std::make_shared<RecordingSubscriber>("s" + std::to_string(i), log_);
      subscriber->launchAnswer = answers[i];
      // One answer serves for both kinds of event, so a single list of answers can show that the
      // launch and the other events combine them differently.
      subscriber->handledAnswer = answers[i];
      subscribers_.push_back(subscriber);
      ui_test_support::testSubscribers().push_back(subscriber);
    }
    // Built last, so that the list is complete whenever the delegate reads it.
    delegate_ = std::make_unique<HostAppDelegate>();
  }

  std::vector<std::string> everySubscriberSaw(const std::string& event) const {
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < subscribers_.size(); ++i) {
      // With two subscribers, "launch" gives "s0 launch" and "s1 launch", in the order of
      // registration.
      expected.push_back("s" + std::to_string(i) + " " + event);
    }
    return expected;
  }

  std::shared_ptr<EventLog> log_ = std::make_shared<EventLog>();
  std::vector<std::shared_ptr<RecordingSubscriber>> subscribers_;
  std::unique_ptr<HostAppDelegate> delegate_;
  UIApplication application_;
};

TEST_F(HostAppDelegateTest, HandsTheLaunchWithItsOptionsToEverySubscriber) {
  subscribe({true, true});
  const LaunchOptions options{{"key", std::string("value")}};
  delegate_->applicationDidFinishLaunchingWithOptions(application_, options);
  EXPECT_EQ(*log_, everySubscriberSaw("launch"));
  for (const auto& subscriber : subscribers_) {
    EXPECT_EQ(subscriber->launchApplication, &application_);
    // Stops the test here if the options are absent, since the next lines dereference them.
    ASSERT_TRUE(subscriber->launchOptions);
    ASSERT_EQ(subscriber->launchOptions->size(), 1u);
    EXPECT_EQ(std::any_cast<std::string>(subscriber->launchOptions->at("key")), "value");
  }
}

TEST_F(HostAppDelegateTest, AbsentLaunchOptionsReachTheSubscribersAbsent) {
  subscribe({true});
  delegate_->applicationDidFinishLaunchingWithOptions(application_, std::nullopt);
  // Without this check the next one would also pass for a subscriber that was never called.
  ASSERT_TRUE(subscribers_[0]->launched);
  EXPECT_FALSE(subscribers_[0]->launchOptions.has_value());
}

// One row of the truth table: the answers given by the subscribers and the two results expected
// from them.
struct Combination {
  std::vector<bool> answers;
  bool launched;  // every subscriber accepts
  bool handled;   // at least one subscriber handles
};

class HostAppDelegateCombinationTest : public HostAppDelegateTest,
                                       public testing::WithParamInterface<Combination> {};

TEST_P(HostAppDelegateCombinationTest, CombinesTheAnswersOfEverySubscriber) {
  subscribe(GetParam().answers);
  EXPECT_EQ(delegate_->applicationDidFinishLaunchingWithOptions(application_, std::nullopt),
            GetParam().launched);
  EXPECT_EQ(delegate_->applicationOpenURLOptions(application_, "u:1", {}), GetParam().handled);
  EXPECT_EQ(delegate_->applicationContinueUserActivity(application_, NSUserActivity{"T", {}}),
            GetParam().handled);
  EXPECT_EQ(delegate_->applicationPerformActionForShortcutItem(application_,
                                                               UIApplicationShortcutItem{"S"}),
            GetParam().handled);

  std::vector<std::string> expected;
  // The log is grouped by event, then by subscriber. For the answers {true, false} it starts with
  // "s0 launch", "s1 launch", "s0 openURL u:1", "s1 openURL u:1", so a subscriber that handles an
  // event does not keep it from the next one.
  for (const char* event : {"launch", "openURL u:1", "continueUserActivity T", "shortcut S"}) {
    const auto each = everySubscriberSaw(event);
    expected.insert(expected.end(), each.begin(), each.end());
  }
  EXPECT_EQ(*log_, expected);
  for (const auto& subscriber : subscribers_) {
    // Three entries, one for each event after the launch; the launch keeps its application in
    // launchApplication.
    EXPECT_EQ(subscriber->eventApplications, (std::vector<const UIApplication*>(3, &application_)));
  }
}

// With no subscribers the launch is accepted, as nobody refuses, but nothing is handled. The mixed
// pairs come in both orders, so that a result taken from just the first or just the last
// subscriber would fail.
INSTANTIATE_TEST_SUITE_P(Answers, HostAppDelegateCombinationTest,
                         testing::Values(Combination{{}, true, false},
                                         Combination{{true}, true, true},
                                         Combination{{false}, false, false},
                                         Combination{{true, false}, false, true},
                                         Combination{{false, true}, false, true},
                                         Combination{{true, true}, true, true}));

}  // namespace
