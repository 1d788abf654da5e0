/*
 * Runs UIApplicationMain inside the test program and checks its status, what the delegates saw and
 * what reached stderr. runMain builds the argument vector, UIApplicationMain finds the classes by
 * their registered names, and the delegates write into the global observed. A run that launches is
 * ended from onConnect or by a signal, so a test sets onConnect before it calls runMain.
 */
#include "platform/ui/ui_application_main.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/object_runtime.h"
#include "platform/ui/ui_application.h"
#include "platform/ui/ui_application_delegate.h"
#include "platform/ui/ui_responder.h"
#include "platform/ui/ui_scene_delegate.h"

// UIApplicationMain reads the Info.plist next to this test program; it names
// ScriptedSceneDelegate as the delegate of window scenes.

namespace ui_tests {

using namespace platform::ui;

// What the delegates below saw during one UIApplicationMain.
struct Observed {
  std::vector<std::string> events;
  int appDelegatesCreated = 0;
  bool launchOptionsPresent = false;
  bool launchedWithTheSharedApplication = false;
  bool applicationIsTestApplication = false;
  // Weak, so that recording the application doesn't keep it alive; the tests of its release rely
  // on this.
  std::weak_ptr<UIApplication> application;
  bool sceneIsWindowScene = false;
  bool sceneHoldsTheDelegate = false;
  std::optional<UISceneConfiguration> configuration;
  std::string sessionRole;
  std::vector<std::string> urls;
  std::vector<NSUserActivity> activities;
  bool shortcutItem = false;
  // Run when the scene connects, after it has been recorded.
  std::function<void()> onConnect;
};

// Global because UIApplicationMain creates the delegates from their class names, which leaves a
// test no way to hand them an object.
Observed observed;

class TestApplication : public UIApplication {};

// Sends SIGTERM to the process while UIApplicationMain creates it: before
// anything watches for signals.
class SignallingApplication : public UIApplication {
 public:
  SignallingApplication() { kill(getpid(), SIGTERM); }
};

class RecordingAppDelegate : public UIResponder, public UIApplicationDelegate {
 public:
  // Counts constructions, not launches, so a test can also show that no delegate was even created.
  RecordingAppDelegate() { ++observed.appDelegatesCreated; }

  bool applicationDidFinishLaunchingWithOptions(
      UIApplication& application, const std::optional<LaunchOptions>& launchOptions) override {
    observed.events.push_back("launch");
    observed.launchOptionsPresent = launchOptions.has_value();
    observed.launchedWithTheSharedApplication =
        UIApplication::sharedApplication().get() == &application;
    observed.applicationIsTestApplication = dynamic_cast<TestApplication*>(&application) != nullptr;
    observed.application = UIApplication::sharedApplication();
    return true;
  }
};

class ScriptedSceneDelegate : public UIResponder, public UISceneDelegate {
 public:
  void sceneWillConnectToSession(const std::shared_ptr<UIScene>& scene,
                                 const std::shared_ptr<UISceneSession>& session,
                                 const UISceneConnectionOptions& options) override {
    observed.events.push_back("connect");
    observed.sceneIsWindowScene = std::dynamic_pointer_cast<UIWindowScene>(scene) != nullptr;
    observed.sceneHoldsTheDelegate = scene->delegate().get() == this;
    observed.configuration = session->configuration();
    observed.sessionRole = session->role();
    for (const auto& context : options.URLContexts) observed.urls.push_back(context.URL);
    observed.activities = options.userActivities;
    observed.shortcutItem = options.shortcutItem.has_value();
    // Comes last because the callback may end the application, and the fields above must be filled
    // by then.
    if (observed.onConnect) observed.onConnect();
  }
};

// Can be found by name but is no application delegate, which separates the wrong-kind refusal from
// the unknown-name one.
class NotADelegate : public Object {};

// Constructed before main runs, so the names are known to every test. Each string must match the
// one given to runMain or, for the scene delegate, the one in Info.plist.
const ClassRegistration<TestApplication> testApplication("TestApplication");
const ClassRegistration<SignallingApplication> signallingApplication("SignallingApplication");
const ClassRegistration<RecordingAppDelegate> recordingAppDelegate("RecordingAppDelegate");
const ClassRegistration<ScriptedSceneDelegate> scriptedSceneDelegate("ScriptedSceneDelegate");
const ClassRegistration<NotADelegate> notADelegate("NotADelegate");

class UIApplicationMainTest : public testing::Test {
 protected:
  // Also drops the onConnect of the previous test, whose callback would otherwise run in this one.
  void SetUp() override { observed = Observed{}; }

  int runMain(std::vector<std::string> flags, const std::optional<std::string>& principalClassName,
              const std::string& delegateClassName) {
    // Inserted before any pointer is taken, since growing the vector later could move the strings
    // that argv points into.
    flags.insert(flags.begin(), "application");
    std::vector<char*> argv;
    // By reference, so that argv points at the strings in flags and not at a loop copy that is
    // gone after each step.
    for (auto& flag : flags) argv.push_back(flag.data());
    argv.push_back(nullptr);
    // The count leaves out the closing null pointer: the flag --colour alone gives a count of 2
    // and an argv of three entries.
    return UIApplicationMain(static_cast<int>(flags.size()), argv.data(), principalClassName,
                             delegateClassName);
  }

  // Captures the status by value, because the callback runs after this function has returned.
  static void endWith(int status) {
    observed.onConnect = [status] {
      UIApplication::sharedApplication()->terminateWithStatus(status);
    };
  }
};

TEST_F(UIApplicationMainTest, LaunchesOneDelegateThenConnectsOneConfiguredWindowScene) {
  // 7 differs from the 0, 1 and 2 that other endings answer, so it can only be the status passed
  // on.
  endWith(7);
  EXPECT_EQ(runMain({}, std::nullopt, "RecordingAppDelegate"), 7);

  EXPECT_EQ(observed.appDelegatesCreated, 1);
  EXPECT_EQ(observed.events, (std::vector<std::string>{"launch", "connect"}));
  EXPECT_FALSE(observed.launchOptionsPresent);
  EXPECT_TRUE(observed.launchedWithTheSharedApplication);
  EXPECT_FALSE(observed.applicationIsTestApplication);
  EXPECT_TRUE(observed.sceneIsWindowScene);
  EXPECT_TRUE(observed.sceneHoldsTheDelegate);
  ASSERT_TRUE(observed.configuration);
  EXPECT_EQ(observed.configuration->name, "Test Configuration");
  EXPECT_EQ(observed.configuration->delegateClassName, "ScriptedSceneDelegate");
  EXPECT_EQ(observed.sessionRole, UIWindowSceneSessionRoleApplication);
  EXPECT_TRUE(observed.urls.empty());
  EXPECT_TRUE(observed.activities.empty());
  EXPECT_FALSE(observed.shortcutItem);
}

TEST_F(UIApplicationMainTest, TheSceneIsOpenedWithTheURLAndActivityOfTheCommandLine) {
  endWith(0);
  EXPECT_EQ(runMain({"--url", "tcp://127.0.0.1:9", "--activity-type", "T", "--webpage-url",
                     "https://example.org/"},
                    std::nullopt, "RecordingAppDelegate"),
            0);
  // The URL arrives on its own, while the activity type and the webpage URL are joined into a
  // single activity.
  EXPECT_EQ(observed.urls, (std::vector<std::string>{"tcp://127.0.0.1:9"}));
  EXPECT_EQ(observed.activities,
            (std::vector<NSUserActivity>{NSUserActivity{"T", "https://example.org/"}}));
}

TEST_F(UIApplicationMainTest, EndingReleasesTheApplicationAndItsDelegate) {
  endWith(0);
  runMain({}, std::nullopt, "RecordingAppDelegate");
  // An expired pointer shows that no owner is left, not merely that the shared application was
  // reset.
  EXPECT_TRUE(observed.application.expired());
  EXPECT_EQ(UIApplication::sharedApplication(), nullptr);
}

TEST_F(UIApplicationMainTest, APrincipalClassNameChoosesTheApplicationClass) {
  endWith(0);
  EXPECT_EQ(runMain({}, "TestApplication", "RecordingAppDelegate"), 0);
  EXPECT_TRUE(observed.applicationIsTestApplication);
}

class UIApplicationMainSignalTest : public UIApplicationMainTest,
                                    public testing::WithParamInterface<int> {};

TEST_P(UIApplicationMainSignalTest, AnEndingSignalEndsTheApplicationWithStatusZero) {
  const int signal = GetParam();
  // Sent from the connect callback, when launch is already over.
  observed.onConnect = [signal] { kill(getpid(), signal); };
  EXPECT_EQ(runMain({}, std::nullopt, "RecordingAppDelegate"), 0);
  EXPECT_TRUE(observed.application.expired());
}

// In a child process whose mask starts with the ending signals unblocked, as
// a new process's does: the signal must wait for the watcher, not kill it.
TEST_F(UIApplicationMainTest, ASignalBeforeTheWatcherRunsStillEndsTheApplicationWithStatusZero) {
  // The child leaves through _Exit with the result of runMain, so its exit code is the status
  // under test. The empty pattern accepts any stderr output.
  EXPECT_EXIT(
      {
        alarm(30);  // kills the child should the signal be lost
        sigset_t ending;
        sigemptyset(&ending);
        sigaddset(&ending, SIGINT);
        sigaddset(&ending, SIGTERM);
        sigprocmask(SIG_UNBLOCK, &ending, nullptr);
        std::_Exit(runMain({}, "SignallingApplication", "RecordingAppDelegate"));
      },
      testing::ExitedWithCode(0), "");
}

// The suffixes become INT and TERM, which are valid in a test name.
INSTANTIATE_TEST_SUITE_P(EndingSignals, UIApplicationMainSignalTest,
                         testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return sigabbrev_np(info.param); });

// A pair of class names that must be refused, and the text expected on stderr.
struct Misbuilt {
  std::optional<std::string> principalClassName;
  std::string delegateClassName;
  std::string reason;
};

class UIApplicationMainMisbuiltTest : public UIApplicationMainTest,
                                      public testing::WithParamInterface<Misbuilt> {};

TEST_P(UIApplicationMainMisbuiltTest, AnswersOneWithTheReasonOnStderr) {
  testing::internal::CaptureStderr();
  const int status = runMain({}, GetParam().principalClassName, GetParam().delegateClassName);
  // Ends the capture, so failure messages from the checks below are printed normally.
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(errors.find(GetParam().reason), std::string::npos) << errors;
  EXPECT_TRUE(observed.events.empty());
}

// Each role is tried with an unknown name and with a class of the wrong kind. In the last case the
// delegate name is valid, so the refusal must come from the principal class.
INSTANTIATE_TEST_SUITE_P(
    Classes, UIApplicationMainMisbuiltTest,
    testing::Values(
        Misbuilt{std::nullopt, "AbsentDelegate", "no class is named \"AbsentDelegate\""},
        Misbuilt{std::nullopt, "NotADelegate", "\"NotADelegate\" is not an application delegate"},
        Misbuilt{"AbsentApplication", "RecordingAppDelegate",
                 "no class is named \"AbsentApplication\""},
        Misbuilt{"RecordingAppDelegate", "RecordingAppDelegate",
                 "\"RecordingAppDelegate\" is not an application class"}));

TEST_F(UIApplicationMainTest, AnUnreadableCommandLineAnswersTwoWithTheUsage) {
  testing::internal::CaptureStderr();
  const int status = runMain({"--colour"}, std::nullopt, "RecordingAppDelegate");
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 2);
  EXPECT_NE(errors.find("unknown argument \"--colour\""), std::string::npos) << errors;
  EXPECT_NE(errors.find("usage:"), std::string::npos) << errors;
  // The command line is refused before a delegate is constructed, which an empty event list alone
  // would not prove.
  EXPECT_EQ(observed.appDelegatesCreated, 0);
}

}  // namespace ui_tests
