/*
 * Drives the application delegate through launch, window changes and destruction, and checks what
 * it holds at each point. A recording subscriber, registered before each test, stands at the far
 * end of the base class's launch handling, so tests can set its answer and read what was handed
 * on. Ownership is observed with weak pointers, which expire only when the delegate has let go of
 * the last reference. Several tests use the delegate through its provider or framework interface
 * to show that both reach the same stored fields.
 */
#include "host/app_delegate.h"

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>

#include "host/react_native_delegate.h"
#include "platform/ui/object_runtime.h"
#include "platform/ui/ui_application.h"
#include "platform/ui/ui_scene.h"
#include "tests/ui/support/recording_subscriber.h"

namespace {

using quorvane::host::AppDelegate;
using quorvane::host::ReactNativeDelegate;
using namespace platform::ui;
using ui_test_support::EventLog;
using ui_test_support::RecordingSubscriber;

// A window that reports, when it is released, whether the delegate's other
// fields were still held then.
class ObservedWindow : public UIWindow {
 public:
  // The callback runs in the destructor, so whatever it captures by reference must outlive the
  // window.
  ObservedWindow(const std::shared_ptr<UIWindowScene>& scene, std::function<void()> onRelease)
      : UIWindow(scene), onRelease_(std::move(onRelease)) {}
  // A destructor body runs before the members and the base class are destroyed, so onRelease_ can
  // still be called here.
  ~ObservedWindow() override { onRelease_(); }

 private:
  std::function<void()> onRelease_;
};

class AppDelegateTest : public testing::Test {
 protected:
  // The subscriber list outlives the fixture, so it is filled before a test creates its delegate
  // and cleared afterwards. Otherwise the next test would also reach this subscriber.
  void SetUp() override { ui_test_support::testSubscribers().push_back(subscriber_); }
  void TearDown() override { ui_test_support::testSubscribers().clear(); }

  // Each call makes a distinct window on the same scene, so comparing pointers tells two windows
  // apart.
  std::shared_ptr<UIWindow> newWindow() { return std::make_shared<UIWindow>(scene_); }

  std::shared_ptr<RecordingSubscriber> subscriber_ =
      std::make_shared<RecordingSubscriber>("subscriber", std::make_shared<EventLog>());
  std::shared_ptr<UIWindowScene> scene_ =
      std::make_shared<UIWindowScene>(std::make_shared<UISceneSession>(UISceneConfiguration{}));
  UIApplication application_;
};

TEST_F(AppDelegateTest, StartsWithEveryFieldEmpty) {
  const AppDelegate delegate;
  EXPECT_EQ(delegate.window(), nullptr);
  EXPECT_EQ(delegate.reactNativeDelegate(), nullptr);
  EXPECT_EQ(delegate.reactNativeFactory(), nullptr);
}

TEST_F(AppDelegateTest, LaunchBuildsAndKeepsTheFactoryWithItsDelegate) {
  AppDelegate delegate;
  delegate.applicationDidFinishLaunchingWithOptions(application_, std::nullopt);

  const auto reactNativeDelegate = delegate.reactNativeDelegate();
  const auto factory = delegate.reactNativeFactory();
  // The cast checks the concrete class behind the pointer, and its null result also covers a
  // delegate that was never built.
  ASSERT_NE(std::dynamic_pointer_cast<ReactNativeDelegate>(reactNativeDelegate), nullptr);
  ASSERT_NE(factory, nullptr);
  // Shared pointers compare by address: the factory must refer to the very object the delegate
  // keeps, not to a similar one.
  EXPECT_EQ(factory->delegate(), reactNativeDelegate);
  EXPECT_NE(reactNativeDelegate->extensionList(), nullptr);
  EXPECT_EQ(delegate.window(), nullptr);
}

TEST_F(AppDelegateTest, LaunchWithoutOptionsHandsNoneToTheBase) {
  AppDelegate delegate;
  delegate.applicationDidFinishLaunchingWithOptions(application_, std::nullopt);
  // Asserted first, because the options would also be empty if the subscriber had never been
  // called.
  ASSERT_TRUE(subscriber_->launched);
  EXPECT_EQ(subscriber_->launchApplication, &application_);
  EXPECT_FALSE(subscriber_->launchOptions.has_value());
}

TEST_F(AppDelegateTest, LaunchWithOptionsHandsExactlyTheirEntriesToTheBase) {
  AppDelegate delegate;
  // Two value types show that entries pass through unconverted, since any_cast throws unless the
  // stored type matches exactly. The size check below rules out added entries.
  const LaunchOptions options{{"first", std::string("one")}, {"second", 2}};
  delegate.applicationDidFinishLaunchingWithOptions(application_, options);
  ASSERT_TRUE(subscriber_->launchOptions);
  ASSERT_EQ(subscriber_->launchOptions->size(), 2u);
  EXPECT_EQ(std::any_cast<std::string>(subscriber_->launchOptions->at("first")), "one");
  EXPECT_EQ(std::any_cast<int>(subscriber_->launchOptions->at("second")), 2);
}

// The parameter is the answer the subscriber gives to the launch call.
class AppDelegateLaunchResultTest : public AppDelegateTest,
                                    public testing::WithParamInterface<bool> {};

TEST_P(AppDelegateLaunchResultTest, TheResultIsTheBasesAndTheFactoryStaysEitherWay) {
  // Must be set before the launch, which is when the answer is used.
  subscriber_->launchAnswer = GetParam();
  AppDelegate delegate;
  EXPECT_EQ(delegate.applicationDidFinishLaunchingWithOptions(application_, std::nullopt),
            GetParam());
  EXPECT_NE(delegate.reactNativeDelegate(), nullptr);
  EXPECT_NE(delegate.reactNativeFactory(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(BaseAnswers, AppDelegateLaunchResultTest, testing::Bool());

TEST_F(AppDelegateTest, ASecondLaunchReplacesAndReleasesWhatTheFirstBuilt) {
  AppDelegate delegate;
  delegate.applicationDidFinishLaunchingWithOptions(application_, std::nullopt);
  // The shared pointer returned by the getter dies with this statement, so the test holds no
  // reference that would keep the first object alive. The two lines below work the same way.
  const std::weak_ptr firstDelegate = delegate.reactNativeDelegate();
  const std::weak_ptr firstFactory = delegate.reactNativeFactory();
  const std::weak_ptr firstExtensionList = delegate.reactNativeDelegate()->extensionList();

  delegate.applicationDidFinishLaunchingWithOptions(application_, std::nullopt);
  EXPECT_TRUE(firstDelegate.expired());
  EXPECT_TRUE(firstFactory.expired());
  EXPECT_TRUE(firstExtensionList.expired());
  ASSERT_NE(delegate.reactNativeFactory(), nullptr);
  // The new factory must be tied to the new delegate, not to the released one.
  EXPECT_EQ(delegate.reactNativeFactory()->delegate(), delegate.reactNativeDelegate());
  EXPECT_NE(delegate.reactNativeDelegate()->extensionList(), nullptr);
}

TEST_F(AppDelegateTest, BeforeLaunchTheProviderHasNoFactoryButKeepsAWindow) {
  AppDelegate delegate;
  platform::runtime::RuntimeFactoryProvider& provider = delegate;
  EXPECT_EQ(provider.reactNativeFactory(), nullptr);
  EXPECT_EQ(provider.window(), nullptr);
  const auto window = newWindow();
  provider.setWindow(window);
  EXPECT_EQ(provider.window(), window);
}

TEST_F(AppDelegateTest, InPlaceModifyWorksOnTheStoredWindowItself) {
  AppDelegate delegate;
  platform::runtime::RuntimeFactoryProvider& provider = delegate;
  const auto first = newWindow();
  const auto second = newWindow();
  provider.setWindow(first);
  // The callback receives a reference to the stored pointer, so assigning to it changes the
  // delegate's field without a call to setWindow.
  provider.modifyWindow([&](std::shared_ptr<UIWindow>& stored) {
    EXPECT_EQ(stored, first);
    stored = second;
  });
  EXPECT_EQ(delegate.window(), second);
}

TEST_F(AppDelegateTest, TheOtherFieldsHaveInPlaceModifyToo) {
  AppDelegate delegate;
  delegate.applicationDidFinishLaunchingWithOptions(application_, std::nullopt);
  // These copies keep both objects alive, so the resets below empty only the delegate's fields,
  // and the comparisons inside the callbacks have something to compare with.
  const auto launchedDelegate = delegate.reactNativeDelegate();
  const auto launchedFactory = delegate.reactNativeFactory();
  delegate.modifyReactNativeDelegate([&](AppDelegate::FactoryDelegate& stored) {
    EXPECT_EQ(stored, launchedDelegate);
    stored.reset();
  });
  delegate.modifyReactNativeFactory([&](AppDelegate::Factory& stored) {
    EXPECT_EQ(stored, launchedFactory);
    stored.reset();
  });
  EXPECT_EQ(delegate.reactNativeDelegate(), nullptr);
  EXPECT_EQ(delegate.reactNativeFactory(), nullptr);
}

TEST_F(AppDelegateTest, TheRootComponentIsMainInEveryState) {
  AppDelegate delegate;
  // The name is read through a const provider reference, before launch, after launch and with a
  // window set.
  const platform::runtime::RuntimeFactoryProvider& provider = delegate;
  EXPECT_EQ(provider.rootComponentName(), "main");
  delegate.applicationDidFinishLaunchingWithOptions(application_, std::nullopt);
  EXPECT_EQ(provider.rootComponentName(), "main");
  delegate.setWindow(newWindow());
  EXPECT_EQ(provider.rootComponentName(), "main");
}

TEST_F(AppDelegateTest, TheWindowPropertyAnswersTheWindowTheProviderStored) {
  AppDelegate delegate;
  const UIApplicationDelegate& asTheFrameworkSeesIt = delegate;
  auto window = newWindow();
  const std::weak_ptr<UIWindow> stored = window;
  // Moving the window in leaves the delegate as its only owner. That is why the weak pointer must
  // expire once the window is set to null below.
  static_cast<platform::runtime::RuntimeFactoryProvider&>(delegate).setWindow(std::move(window));
  EXPECT_EQ(asTheFrameworkSeesIt.window(), stored.lock());

  delegate.setWindow(nullptr);
  EXPECT_EQ(asTheFrameworkSeesIt.window(), nullptr);
  EXPECT_TRUE(stored.expired());
}

TEST_F(AppDelegateTest, DestructionReleasesTheWindowFirstThenTheRest) {
  auto delegate = std::make_unique<AppDelegate>();
  delegate->applicationDidFinishLaunchingWithOptions(application_, std::nullopt);
  const std::weak_ptr reactNativeDelegate = delegate->reactNativeDelegate();
  const std::weak_ptr factory = delegate->reactNativeFactory();
  // Starts as false, so the test also fails if the window is never released.
  bool othersHeldAtWindowRelease = false;
  // The window is passed as a temporary, so the delegate is its sole owner and destroys it during
  // reset. The captured locals are still alive then, and the weak pointers tell whether the other
  // two fields were still held.
  delegate->setWindow(std::make_shared<ObservedWindow>(scene_, [&] {
    othersHeldAtWindowRelease = !reactNativeDelegate.expired() && !factory.expired();
  }));

  delegate.reset();
  EXPECT_TRUE(othersHeldAtWindowRelease);
  EXPECT_TRUE(reactNativeDelegate.expired());
  EXPECT_TRUE(factory.expired());
}

// The process entry names the delegate class by NSStringFromClass; the
// framework must be able to create exactly that class from the name.
TEST_F(AppDelegateTest, ItsPlatformNameIsItsOwnTypeNameAndCreatesAnAppDelegate) {
  const std::string name = NSStringFromClass<AppDelegate>();
  // The name must match the demangled C++ type name, and creating an instance from that string
  // must give this class.
  EXPECT_EQ(name, demangledTypeName(typeid(AppDelegate)));
  EXPECT_NE(std::dynamic_pointer_cast<AppDelegate>(createInstance(name)), nullptr);
}

}  // namespace
