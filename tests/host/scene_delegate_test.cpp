/*
 * Connects scenes to a SceneDelegate and checks the window it makes, the runtime started in it and
 * the events passed on to the app delegate. SetUp launches the application, swaps the factory and
 * creates the scene delegate; connect then delivers a scene with its options. The fake runtimes
 * and the subscriber write to one shared log, which lets a test compare the order of events across
 * both.
 */
#include "host/scene_delegate.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/app_delegate.h"
#include "platform/runtime/factory/runtime_factory.h"
#include "platform/ui/object_runtime.h"
#include "platform/ui/ui_application.h"
#include "platform/ui/ui_window.h"
#include "tests/ui/support/fake_runtime.h"
#include "tests/ui/support/recording_subscriber.h"
#include "tests/ui/support/scripted_factory_delegate.h"

namespace {

using quorvane::host::AppDelegate;
using quorvane::host::SceneDelegate;
using namespace platform::ui;
using ui_test_support::EventLog;
using ui_test_support::FakeRuntimes;
using ui_test_support::RecordingSubscriber;
using ui_test_support::ScriptedFactoryDelegate;

// The application as the framework sets it up: AppDelegate launched, and the
// scene delegate created by the name that the property list gives. The
// launched factory is exchanged for one whose runtimes are fakes.
class SceneDelegateTest : public testing::Test {
 protected:
  void SetUp() override {
    // The subscriber has to be in the list before the launch below, whose entry SetUp expects in
    // the log.
    ui_test_support::testSubscribers().push_back(subscriber_);
    appDelegate_ = std::make_shared<AppDelegate>();
    application_->setDelegate(appDelegate_);
    UIApplication::setSharedApplication(application_);
    appDelegate_->applicationDidFinishLaunchingWithOptions(*application_, std::nullopt);
    appDelegate_->setReactNativeFactory(
        std::make_shared<platform::runtime::RuntimeFactory>(bundleDelegate_, runtimes_.maker()));
    // Null here means either that the name is unknown or that the object made for it has another
    // type. A fatal failure in SetUp skips the test body, so the tests can use sceneDelegate_
    // unchecked.
    sceneDelegate_ = std::dynamic_pointer_cast<SceneDelegate>(createInstance("SceneDelegate"));
    ASSERT_NE(sceneDelegate_, nullptr);
    // A runtime made by the new factory before any scene connects would show here as a further
    // entry.
    ASSERT_EQ(*log_, EventLog{"app delegate launch"});
    // From here on the log holds only what connecting a scene adds.
    log_->clear();
  }

  void TearDown() override {
    // The shared application and the subscriber list outlive the fixture, so they are reset to
    // keep this test's objects out of the next one.
    UIApplication::setSharedApplication(nullptr);
    ui_test_support::testSubscribers().clear();
  }

  void connect(const std::shared_ptr<UIScene>& scene, const UISceneConnectionOptions& options) {
    // The call goes through the interface, so it works whatever access SceneDelegate gives its
    // override. The session is taken from the scene, so the two arguments always agree.
    static_cast<UISceneDelegate&>(*sceneDelegate_)
        .sceneWillConnectToSession(scene, scene->session(), options);
  }

  std::shared_ptr<UIWindowScene> newWindowScene() const {
    return std::make_shared<UIWindowScene>(session_);
  }

  std::shared_ptr<UISceneSession> session_ = std::make_shared<UISceneSession>(UISceneConfiguration{
      "Default Configuration", UIWindowSceneSessionRoleApplication, "SceneDelegate"});
  // Declared ahead of the subscriber and the fake runtimes because members are initialised in
  // declaration order and both are built from this log.
  std::shared_ptr<EventLog> log_ = std::make_shared<EventLog>();
  std::shared_ptr<RecordingSubscriber> subscriber_ =
      std::make_shared<RecordingSubscriber>("app delegate", log_);
  FakeRuntimes runtimes_{log_};
  std::shared_ptr<ScriptedFactoryDelegate> bundleDelegate_ =
      std::make_shared<ScriptedFactoryDelegate>("file:///app/main.jsbundle");
  std::shared_ptr<UIApplication> application_ = std::make_shared<UIApplication>();
  std::shared_ptr<AppDelegate> appDelegate_;
  std::shared_ptr<SceneDelegate> sceneDelegate_;
};

TEST_F(SceneDelegateTest, IsKnownToTheObjectRuntimeByThePlainNameOnly) {
  EXPECT_EQ(NSStringFromClass<SceneDelegate>(), "SceneDelegate");
  // The class lives in a namespace, so its demangled name is a qualified one, and that name must
  // not create anything.
  EXPECT_EQ(createInstance(platform::ui::demangledTypeName(typeid(SceneDelegate))), nullptr);
}

TEST_F(SceneDelegateTest, AWindowSceneGetsAWindowWithMainStartedInIt) {
  const auto scene = newWindowScene();
  connect(scene, {});

  const auto window = sceneDelegate_->window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowScene(), scene);
  EXPECT_EQ(appDelegate_->window(), window);
  EXPECT_TRUE(window->isKeyWindow());
  // Stops the test before the index below when no runtime was made.
  ASSERT_EQ(runtimes_.made().size(), 1u);
  const auto& runtime = *runtimes_.made()[0];
  EXPECT_EQ(runtime.loadedBundles, (std::vector<std::string>{"file:///app/main.jsbundle"}));
  EXPECT_TRUE(runtime.rootComponentRan);
  EXPECT_EQ(runtime.rootComponentName, "main");
  EXPECT_EQ(runtime.initialPropertiesJson, std::nullopt);
  // Empty connection options must give no launch options at all, not an empty JSON object.
  EXPECT_EQ(runtime.launchOptionsJson, std::nullopt);
  // The start being the last entry also shows that nothing was passed to the app delegate
  // afterwards.
  EXPECT_TRUE(log_->back().starts_with("runtime runRootComponent"));
}

// One way of opening the app: what the connection brings, the launch options the runtime must get,
// and the log entries that must follow the start.
struct Opening {
  const char* name;
  std::optional<std::string> url;
  std::optional<NSUserActivity> userActivity;
  // None does not mean that nothing is passed on: OtherActivity has no launch options but still
  // reaches the app delegate.
  std::optional<std::string> launchOptionsJson;
  EventLog handedToTheAppDelegate;
};

class SceneDelegateOpeningTest : public SceneDelegateTest,
                                 public testing::WithParamInterface<Opening> {};

TEST_P(SceneDelegateOpeningTest, LaunchOptionsCarryTheURLAndAWebActivityAndAllReachTheAppDelegate) {
  UISceneConnectionOptions options;
  if (GetParam().url) options.URLContexts.push_back({*GetParam().url, {}});
  if (GetParam().userActivity) options.userActivities.push_back(*GetParam().userActivity);
  connect(newWindowScene(), options);

  ASSERT_EQ(runtimes_.made().size(), 1u);
  EXPECT_EQ(runtimes_.made()[0]->launchOptionsJson, GetParam().launchOptionsJson);
  // After the start, in this order.
  EventLog expected{"runtime made", "runtime loadBundle file:///app/main.jsbundle",
                    "runtime runRootComponent main"};
  // The whole log is compared, so extra events fail too. For Url it has four entries: the three of
  // the start, then the openURL entry.
  expected.insert(expected.end(), GetParam().handedToTheAppDelegate.begin(),
                  GetParam().handedToTheAppDelegate.end());
  EXPECT_EQ(*log_, expected);
}

// The last case combines two rules: the URL is passed on before the activity, and an activity
// without a page URL leaves the webpageURL key out instead of writing null.
INSTANTIATE_TEST_SUITE_P(
    Openings, SceneDelegateOpeningTest,
    testing::Values(
        Opening{"Url",
                "tcp://127.0.0.1:7",
                std::nullopt,
                R"({"url":"tcp://127.0.0.1:7"})",
                {"app delegate openURL tcp://127.0.0.1:7"}},
        Opening{"WebBrowsingActivity",
                std::nullopt,
                NSUserActivity{NSUserActivityTypeBrowsingWeb, "https://example.org/"},
                R"({"userActivity":{"activityType":"NSUserActivityTypeBrowsingWeb",)"
                R"("webpageURL":"https://example.org/"}})",
                {"app delegate continueUserActivity NSUserActivityTypeBrowsingWeb"}},
        Opening{"OtherActivity",
                std::nullopt,
                NSUserActivity{"com.example.reading", "https://example.org/"},
                std::nullopt,
                {"app delegate continueUserActivity com.example.reading"}},
        Opening{"UrlAndWebBrowsingActivity",
                "a:b",
                NSUserActivity{NSUserActivityTypeBrowsingWeb, std::nullopt},
                R"({"url":"a:b","userActivity":{"activityType":"NSUserActivityTypeBrowsingWeb"}})",
                {"app delegate openURL a:b",
                 "app delegate continueUserActivity NSUserActivityTypeBrowsingWeb"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The options carry a URL so that the empty log proves something: neither a start nor the URL
// event may come from such a scene.
TEST_F(SceneDelegateTest, ASceneThatIsNotAWindowSceneIsLeftAlone) {
  UISceneConnectionOptions options;
  options.URLContexts.push_back({"u:1", {}});
  connect(std::make_shared<UIScene>(session_), options);
  EXPECT_EQ(sceneDelegate_->window(), nullptr);
  EXPECT_EQ(appDelegate_->window(), nullptr);
  EXPECT_TRUE(runtimes_.made().empty());
  EXPECT_TRUE(log_->empty());
}

}  // namespace
