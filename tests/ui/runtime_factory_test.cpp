/*
 * Checks how RuntimeFactory starts a root component: it asks its delegate for the bundle, makes a
 * runtime, loads the bundle and runs the component in the given window. The runtimes are fakes
 * that record what they were given, and runtimes_ keeps them after the factory has let go, so
 * their teardown can be checked too. The factory ends the shared application when no bundle is
 * found or the runtime reports a failure or that it is idle; the tests read the status from run().
 */
#include "platform/runtime/factory/runtime_factory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/ui/ui_application.h"
#include "platform/ui/ui_scene.h"
#include "platform/ui/ui_window.h"
#include "tests/ui/support/fake_runtime.h"
#include "tests/ui/support/recording_subscriber.h"
#include "tests/ui/support/scripted_factory_delegate.h"

namespace {

using platform::runtime::RootLaunchOptions;
using platform::runtime::RuntimeFactory;
using platform::ui::UIApplication;
using platform::ui::UISceneConfiguration;
using platform::ui::UISceneSession;
using platform::ui::UIWindow;
using platform::ui::UIWindowScene;
using ui_test_support::FakeRuntimes;
using ui_test_support::ScriptedFactoryDelegate;

constexpr char bundleURL[] = "file:///app/main.jsbundle";

class RuntimeFactoryTest : public testing::Test {
 protected:
  // The factory ends the application through this global, so each test installs its own and
  // removes it afterwards.
  void SetUp() override { UIApplication::setSharedApplication(application_); }
  void TearDown() override { UIApplication::setSharedApplication(nullptr); }

  // Each call gives a fresh window on the same scene, so that one start does not see the window of
  // another.
  std::shared_ptr<UIWindow> newWindow() { return std::make_shared<UIWindow>(scene_); }

  std::shared_ptr<UIApplication> application_ = std::make_shared<UIApplication>();
  std::shared_ptr<UIWindowScene> scene_ = std::make_shared<UIWindowScene>(
      std::make_shared<UISceneSession>(UISceneConfiguration{std::nullopt, "role", std::nullopt}));
  FakeRuntimes runtimes_;
};

TEST_F(RuntimeFactoryTest, KeepsTheDelegateItWasCreatedWith) {
  const auto delegate = std::make_shared<ScriptedFactoryDelegate>(bundleURL);
  const RuntimeFactory factory(delegate, runtimes_.maker());
  EXPECT_EQ(factory.delegate(), delegate);
}

TEST_F(RuntimeFactoryTest, StartsTheRootComponentFromTheBundleTheDelegateLocates) {
  const auto delegate = std::make_shared<ScriptedFactoryDelegate>(bundleURL);
  RuntimeFactory factory(delegate, runtimes_.maker());
  const auto window = newWindow();
  factory.startRootComponent("root", window, R"({"a":1})",
                             RootLaunchOptions{"tcp://127.0.0.1:1", std::nullopt});

  // Asked through a bridge that has loaded nothing yet.
  EXPECT_EQ(delegate->bridgeURLs, (std::vector<std::optional<std::string>>{std::nullopt}));
  // Guards the index below, and shows that one start makes exactly one runtime.
  ASSERT_EQ(runtimes_.made().size(), 1u);
  const auto& runtime = *runtimes_.made()[0];
  ASSERT_EQ(runtime.options.modules.size(), 1u);
  // The delegate's modules must reach the runtime through its options.
  EXPECT_EQ(runtime.options.modules[0].className, ui_test_support::testModuleClassName);
  EXPECT_EQ(runtime.loadedBundles, (std::vector<std::string>{bundleURL}));
  EXPECT_TRUE(runtime.rootComponentRan);
  EXPECT_EQ(runtime.rootComponentName, "root");
  EXPECT_EQ(runtime.initialPropertiesJson, R"({"a":1})");
  // The options arrive as JSON text, without a key for the absent activity.
  EXPECT_EQ(runtime.launchOptionsJson, R"({"url":"tcp://127.0.0.1:1"})");
  EXPECT_TRUE(window->isKeyWindow());
}

TEST_F(RuntimeFactoryTest, AbsentPropertiesAndOptionsStayAbsent) {
  const auto delegate = std::make_shared<ScriptedFactoryDelegate>(bundleURL);
  RuntimeFactory factory(delegate, runtimes_.maker());
  factory.startRootComponent("root", newWindow(), std::nullopt, std::nullopt);
  ASSERT_EQ(runtimes_.made().size(), 1u);
  // Absent must stay distinct from an empty object: the runtime gets no value here, not "{}".
  EXPECT_EQ(runtimes_.made()[0]->initialPropertiesJson, std::nullopt);
  EXPECT_EQ(runtimes_.made()[0]->launchOptionsJson, std::nullopt);
}

TEST_F(RuntimeFactoryTest, ASecondStartReplacesTheRuntimeAndItsBridgeKnowsTheBundle) {
  const auto delegate = std::make_shared<ScriptedFactoryDelegate>(bundleURL);
  RuntimeFactory factory(delegate, runtimes_.maker());
  factory.startRootComponent("root", newWindow(), std::nullopt, std::nullopt);
  // The same factory starts again, so it has to give up the runtime of the first start.
  factory.startRootComponent("root", newWindow(), std::nullopt, std::nullopt);

  ASSERT_EQ(runtimes_.made().size(), 2u);
  EXPECT_TRUE(runtimes_.made()[0]->destroyed);
  // The old runtime must be gone before the new one is made; the two do not overlap.
  EXPECT_TRUE(runtimes_.made()[1]->earlierOnesDestroyedFirst);
  EXPECT_FALSE(runtimes_.made()[1]->destroyed);
  // The first query finds no bundle loaded, the second finds the one loaded by the first start.
  EXPECT_EQ(delegate->bridgeURLs,
            (std::vector<std::optional<std::string>>{std::nullopt, std::string(bundleURL)}));
}

TEST_F(RuntimeFactoryTest, DestroyingTheFactoryTearsItsRuntimeDown) {
  const auto delegate = std::make_shared<ScriptedFactoryDelegate>(bundleURL);
  {
    // The inner scope ends the factory's life while runtimes_ still holds the record of its
    // runtime.
    RuntimeFactory factory(delegate, runtimes_.maker());
    factory.startRootComponent("root", newWindow(), std::nullopt, std::nullopt);
  }
  ASSERT_EQ(runtimes_.made().size(), 1u);
  EXPECT_TRUE(runtimes_.made()[0]->destroyed);
}

class RuntimeFactoryWithoutBundleTest : public RuntimeFactoryTest,
                                        public testing::WithParamInterface<bool> {};

// Either the delegate locates no bundle or it is gone.
TEST_P(RuntimeFactoryWithoutBundleTest, ReportsItAndEndsTheApplicationWithStatusOne) {
  const bool delegateAlive = GetParam();
  auto delegate = std::make_shared<ScriptedFactoryDelegate>(std::nullopt);
  RuntimeFactory factory(delegate, runtimes_.maker());
  // Dropping this pointer destroys the delegate, as the factory does not keep it alive. In the
  // other case the delegate stays and answers with no bundle.
  if (!delegateAlive) delegate.reset();
  const auto window = newWindow();

  // The capture covers just the start, so the text found below comes from it.
  testing::internal::CaptureStderr();
  factory.startRootComponent("root", window, std::nullopt, std::nullopt);
  const std::string errors = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(runtimes_.made().empty());
  EXPECT_NE(errors.find("no bundle to load for the root component \"root\""), std::string::npos)
      << errors;
  // A start that fails must not bring its window to the front.
  EXPECT_FALSE(window->isKeyWindow());
  // The application was ended during the start, before run() is called; the status is kept until
  // then.
  EXPECT_EQ(application_->run(), 1);
}

INSTANTIATE_TEST_SUITE_P(Delegate, RuntimeFactoryWithoutBundleTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Alive" : "Gone"; });

// One way for the runtime to end the application, with the exit status expected from it.
struct Ending {
  const char* name;
  bool failure;
  int status;
};

class RuntimeFactoryEndingTest : public RuntimeFactoryTest,
                                 public testing::WithParamInterface<Ending> {};

// The runtime reports from a thread of its own.
TEST_P(RuntimeFactoryEndingTest, TheRuntimeEndsTheApplication) {
  const auto delegate = std::make_shared<ScriptedFactoryDelegate>(bundleURL);
  RuntimeFactory factory(delegate, runtimes_.maker());
  factory.startRootComponent("root", newWindow(), std::nullopt, std::nullopt);
  ASSERT_EQ(runtimes_.made().size(), 1u);
  // A reference into the fake, which runtimes_ keeps alive for as long as the thread uses it.
  const auto& options = runtimes_.made()[0]->options;

  // The report may arrive before run() is entered or while it waits; the status must come through
  // in both orders.
  std::thread runtimeThread([&options] {
    if (GetParam().failure) {
      options.onFailure("the bundle threw");
    } else {
      options.onIdle();
    }
  });
  EXPECT_EQ(application_->run(), GetParam().status);
  // Joined before the factory and the options leave scope, because the thread calls back through
  // them.
  runtimeThread.join();
}

// A failure ends the application with 1, a runtime with nothing left to do ends it with 0.
INSTANTIATE_TEST_SUITE_P(Reports, RuntimeFactoryEndingTest,
                         testing::Values(Ending{"Failure", true, 1}, Ending{"Idle", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
