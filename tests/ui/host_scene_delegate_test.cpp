/*
 * Checks that connecting a scene starts the root component in a window and then passes on the URL,
 * activity and shortcut the scene was opened with. HostSceneDelegate finds its factory through the
 * delegate of the shared application, so SetUp() installs a ProvidingAppDelegate whose factory
 * makes fake runtimes. The fakes and the subscriber write to the same log, which puts runtime
 * steps and delivered events into one sequence. The misbuilt cases each remove one link of that
 * chain and expect no effect at all.
 */
#include "platform/runtime/factory/host_scene_delegate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/factory/host_app_delegate.h"
#include "platform/runtime/factory/runtime_factory.h"
#include "platform/runtime/factory/runtime_factory_provider.h"
#include "platform/ui/ui_application.h"
#include "platform/ui/ui_window.h"
#include "tests/ui/support/fake_runtime.h"
#include "tests/ui/support/recording_subscriber.h"
#include "tests/ui/support/scripted_factory_delegate.h"

namespace {

using namespace platform::runtime;
using namespace platform::ui;
using ui_test_support::EventLog;
using ui_test_support::FakeRuntimes;
using ui_test_support::RecordingSubscriber;
using ui_test_support::ScriptedFactoryDelegate;

// An application delegate that provides a factory whose runtimes are fakes.
class ProvidingAppDelegate : public HostAppDelegate, public RuntimeFactoryProvider {
 public:
  std::shared_ptr<UIWindow> window() const override { return window_; }
  void setWindow(std::shared_ptr<UIWindow> window) override { window_ = std::move(window); }
  // The body gets the stored pointer by reference, so it can replace the window as well as change
  // it.
  void modifyWindow(const std::function<void(std::shared_ptr<UIWindow>&)>& body) override {
    body(window_);
  }
  std::shared_ptr<RuntimeFactory> reactNativeFactory() const override { return factory; }
  std::string rootComponentName() const override { return "root"; }

  // Public, so that a test can take the factory away after SetUp().
  std::shared_ptr<RuntimeFactory> factory;

 private:
  std::shared_ptr<UIWindow> window_;
};

// A scene delegate whose root component gets initial properties.
class PropertiesSceneDelegate : public HostSceneDelegate {
 public:
  // A fixed JSON text that the test can look for, unchanged, in the fake runtime.
  std::optional<std::string> initialProperties() const override { return R"({"theme":"dark"})"; }
};

class HostSceneDelegateTest : public testing::Test {
 protected:
  void SetUp() override {
    ui_test_support::testSubscribers().push_back(subscriber_);
    providing_ = std::make_shared<ProvidingAppDelegate>();
    // The fixture keeps bundleDelegate_ itself, because a factory can outlive its delegate and
    // then has no bundle to start from.
    providing_->factory = std::make_shared<RuntimeFactory>(bundleDelegate_, runtimes_.maker());
    application_->setDelegate(providing_);
    UIApplication::setSharedApplication(application_);
  }

  void TearDown() override {
    // The shared application and the subscriber list are global, so both are reset for the next
    // test.
    UIApplication::setSharedApplication(nullptr);
    ui_test_support::testSubscribers().clear();
  }

  void connect(HostSceneDelegate& delegate, const std::shared_ptr<UIScene>& scene,
               const UISceneConnectionOptions& options) {
    // The session comes from the scene itself, so the two arguments always belong together.
    delegate.sceneWillConnectToSession(scene, scene->session(), options);
  }

  std::shared_ptr<UISceneSession> session_ = std::make_shared<UISceneSession>(
      UISceneConfiguration{std::nullopt, UIWindowSceneSessionRoleApplication, std::nullopt});
  // Declared before subscriber_ and runtimes_, which take it in their initializers; members are
  // initialized in order of declaration.
  std::shared_ptr<EventLog> log_ = std::make_shared<EventLog>();
  std::shared_ptr<RecordingSubscriber> subscriber_ =
      std::make_shared<RecordingSubscriber>("delegate", log_);
  FakeRuntimes runtimes_{log_};
  std::shared_ptr<ScriptedFactoryDelegate> bundleDelegate_ =
      std::make_shared<ScriptedFactoryDelegate>("file:///b.jsbundle");
  std::shared_ptr<ProvidingAppDelegate> providing_;
  std::shared_ptr<UIApplication> application_ = std::make_shared<UIApplication>();
};

TEST_F(HostSceneDelegateTest, StartsTheRootComponentBeforeHandingOnWhatTheSceneWasOpenedWith) {
  HostSceneDelegate delegate;
  UISceneConnectionOptions options;
  options.URLContexts = {{"u:1", {}}};
  options.userActivities = {NSUserActivity{"T", std::nullopt}};
  options.shortcutItem = UIApplicationShortcutItem{"S"};
  connect(delegate, std::make_shared<UIWindowScene>(session_), options);

  // The first three entries must come before the rest: the bundle is loaded and the root component
  // is run before a subscriber hears of the URL. The events then follow as URL, activity,
  // shortcut.
  EXPECT_EQ(*log_, (EventLog{"runtime made", "runtime loadBundle file:///b.jsbundle",
                             "runtime runRootComponent root", "delegate openURL u:1",
                             "delegate continueUserActivity T", "delegate shortcut S"}));
  // The log holds no application, so this checks separately that all three events carried the
  // shared one.
  EXPECT_EQ(subscriber_->eventApplications,
            (std::vector<const UIApplication*>(3, application_.get())));
}

TEST_F(HostSceneDelegateTest, TheInitialPropertiesQueryOfASubclassReachesTheRootComponent) {
  PropertiesSceneDelegate delegate;
  connect(delegate, std::make_shared<UIWindowScene>(session_), {});
  // Guards the index below; a start that made no runtime ends the test here.
  ASSERT_EQ(runtimes_.made().size(), 1u);
  EXPECT_EQ(runtimes_.made()[0]->initialPropertiesJson, R"({"theme":"dark"})");
}

// Each case breaks the precondition in its own way; nothing may start.
enum class Broken { notAWindowScene, delegateProvidesNothing, noFactory, noApplication };

class HostSceneDelegateMisbuiltTest : public HostSceneDelegateTest,
                                      public testing::WithParamInterface<Broken> {};

TEST_P(HostSceneDelegateMisbuiltTest, CreatesNoWindowAndStartsNothing) {
  // Starts from a scene that would work, so that the one thing changed below is the sole reason
  // for nothing to start.
  std::shared_ptr<UIScene> scene = std::make_shared<UIWindowScene>(session_);
  switch (GetParam()) {
    case Broken::notAWindowScene:
      // A plain UIScene has a session too, but it is not a UIWindowScene that a window could be
      // created for.
      scene = std::make_shared<UIScene>(session_);
      break;
    case Broken::delegateProvidesNothing:
      // This delegate is no RuntimeFactoryProvider. The fixture still holds providing_, so its
      // window can be checked below.
      application_->setDelegate(std::make_shared<HostAppDelegate>());
      break;
    case Broken::noFactory:
      // The provider is still found here, but it answers with a null factory.
      providing_->factory = nullptr;
      break;
    case Broken::noApplication:
      UIApplication::setSharedApplication(nullptr);
      break;
  }
  HostSceneDelegate delegate;
  UISceneConnectionOptions options;
  // With a URL waiting to be delivered, the empty log also shows that events are held back when
  // nothing starts.
  options.URLContexts = {{"u:1", {}}};
  connect(delegate, scene, options);

  EXPECT_EQ(delegate.window(), nullptr);
  // Checked next to the scene delegate's own window, because the application delegate stores one
  // as well.
  EXPECT_EQ(providing_->window(), nullptr);
  EXPECT_TRUE(runtimes_.made().empty());
  EXPECT_TRUE(log_->empty());
}

INSTANTIATE_TEST_SUITE_P(Preconditions, HostSceneDelegateMisbuiltTest,
                         testing::Values(Broken::notAWindowScene, Broken::delegateProvidesNothing,
                                         Broken::noFactory, Broken::noApplication),
                         [](const auto& info) {
                           // Turns each case into a readable test name in place of an index.
                           switch (info.param) {
                             case Broken::notAWindowScene:
                               return "NotAWindowScene";
                             case Broken::delegateProvidesNothing:
                               return "DelegateProvidesNothing";
                             case Broken::noFactory:
                               return "NoFactory";
                             case Broken::noApplication:
                               return "NoApplication";
                           }
                           // None of the enumerators gets here; the lambda still needs a value on
                           // the path after the switch.
                           return "";
                         });

}  // namespace
