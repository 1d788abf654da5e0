/*
 * Builds an application from class names, runs it and turns its end into an exit status. The
 * command line is read first; then the application object is created, signals are watched, the
 * application delegate is launched and a scene is connected, and only then does the run loop
 * block. An error thrown once the application is running unwinds through the same tear-down as a
 * normal end.
 */
#include "platform/ui/ui_application_main.h"

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/foundation/bundle.h"
#include "platform/ui/launch_arguments.h"
#include "platform/ui/scene_manifest.h"
#include "platform/ui/signal_watcher.h"
#include "platform/ui/tear_down_deadline.h"
#include "platform/ui/ui_application.h"
#include "platform/ui/ui_application_delegate.h"
#include "platform/ui/ui_scene_delegate.h"

namespace platform::ui {
namespace {

// A new instance of the class named `className`, which must be a T.
template <class T>
std::shared_ptr<T> createInstanceOf(const std::string& className, const char* kind) {
  const std::shared_ptr<Object> instance = createInstance(className);
  if (instance == nullptr) throw std::runtime_error("no class is named \"" + className + "\"");
  // The delegate interfaces do not derive from Object, so the cast goes sideways within the
  // created object; it gives null when the class does not also derive from T.
  auto typed = std::dynamic_pointer_cast<T>(instance);
  if (typed == nullptr) {
    throw std::runtime_error("the class \"" + className + "\" is not " + kind);
  }
  return typed;
}

std::shared_ptr<UIApplication> createApplication(
    const std::optional<std::string>& principalClassName) {
  if (!principalClassName) return std::make_shared<UIApplication>();
  return createInstanceOf<UIApplication>(*principalClassName, "an application class");
}

// Each list gets at most one entry; a request with neither a URL nor an activity gives empty
// options.
UISceneConnectionOptions connectionOptions(const LaunchRequest& request) {
  UISceneConnectionOptions options;
  if (request.url) options.URLContexts.push_back(UIOpenURLContext{*request.url, {}});
  if (request.userActivity) options.userActivities.push_back(*request.userActivity);
  return options;
}

// The application while it runs. Ending, also by an error, releases the
// scene (and the window its delegate holds) first, then the delegate, which
// takes the runtime down with it, then the application; all within
// tearDownBound.
class RunningApplication {
 public:
  explicit RunningApplication(std::shared_ptr<UIApplication> application)
      : application_(std::move(application)) {
    UIApplication::setSharedApplication(application_);
  }

  ~RunningApplication() {
    // Constructed before the releases and destroyed after them, so the time counts from here: with
    // a bound of 2000 ms, a release still stuck two seconds later ends the process with status 3.
    const TearDownDeadline deadline(
        tearDownBound, tearDownOverdueStatus,
        "UIApplicationMain: the application did not finish tearing down within " +
            std::to_string(tearDownBound.count()) +
            " ms (a destroy hook or a thread it waits "
            "for does not return); ending without it");
    // These steps drop only the references held here; an object that something else still shares
    // lives on.
    scene_.reset();
    application_->setDelegate(nullptr);
    UIApplication::setSharedApplication(nullptr);
  }

  RunningApplication(const RunningApplication&) = delete;
  RunningApplication& operator=(const RunningApplication&) = delete;

  void launch(const std::string& delegateClassName) {
    application_->setDelegate(
        createInstanceOf<UIApplicationDelegate>(delegateClassName, "an application delegate"));
    application_->delegate()->applicationDidFinishLaunchingWithOptions(*application_, std::nullopt);
  }

  void connectWindowScene(const LaunchRequest& request) {
    UISceneConfiguration configuration =
        readWindowSceneConfiguration(foundation::Bundle::mainBundle().folder() / "Info.plist");
    // The reader throws when the delegate class name is missing, so it can be dereferenced here.
    // This must happen before the configuration is moved into the session.
    auto delegate =
        createInstanceOf<UISceneDelegate>(*configuration.delegateClassName, "a scene delegate");
    auto session = std::make_shared<UISceneSession>(std::move(configuration));
    scene_ = std::make_shared<UIWindowScene>(session);
    // The scene takes hold of its delegate before the delegate hears of the connection, so the
    // delegate can already be reached through the scene and outlives this function.
    scene_->setDelegate(delegate);
    delegate->sceneWillConnectToSession(scene_, session, connectionOptions(request));
  }

 private:
  std::shared_ptr<UIApplication> application_;
  std::shared_ptr<UIScene> scene_;
};

int runApplication(const std::optional<std::string>& principalClassName,
                   const std::string& delegateClassName, const LaunchRequest& request) {
  const std::shared_ptr<UIApplication> application = createApplication(principalClassName);
  // Declared before the watcher and so destroyed after it: the watching thread has been joined
  // before the tear-down starts.
  RunningApplication running(application);
  // Before the delegates run: a signal that came earlier is pending and
  // reaches the watcher now.
  const SignalWatcher signals([weak = std::weak_ptr(application)] {
    // The watcher does not own the application; the lock keeps it alive just for the length of
    // this call.
    if (const auto alive = weak.lock()) alive->terminateWithStatus(0);
  });
  running.launch(delegateClassName);
  running.connectWindowScene(request);
  return application->run();
}

}  // namespace

int UIApplicationMain(int argc, char* argv[], const std::optional<std::string>& principalClassName,
                      const std::string& delegateClassName) {
  blockEndingSignals();
  LaunchRequest request;
  try {
    request = parseLaunchArguments(argc, argv);
  } catch (const LaunchArgumentError& error) {
    std::cerr << "UIApplicationMain: " << error.what() << '\n'
              << "usage: " << (argc > 0 ? argv[0] : "application")
              << " [--url URL] [--activity-type TYPE [--webpage-url URL]]\n";
    return 2;
  }
  try {
    return runApplication(principalClassName, delegateClassName, request);
  } catch (const std::exception& error) {
    // The locals of runApplication are already destroyed here, so the reason is printed after the
    // tear-down. If that overran its bound, the process has ended before reaching this line.
    std::cerr << "UIApplicationMain: " << error.what() << '\n';
    return 1;
  }
}

}  // namespace platform::ui
