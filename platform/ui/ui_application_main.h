#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace platform::ui {

inline constexpr std::chrono::milliseconds tearDownBound{2000};
inline constexpr int tearDownOverdueStatus = 3;

// Runs the application on the calling (main) thread:
// 1. creates the application object, of the class `principalClassName`
//    names or else UIApplication, and one instance of the class
//    `delegateClassName` names, by their object-runtime names;
// 2. delivers the end of launching to the delegate, with no launch options;
// 3. connects one window scene, configured by the first window-scene entry
//    of the Info.plist in the main bundle, whose delegate class that entry
//    names, opened with the URL and the user activity that the command line
//    asks for (see parseLaunchArguments);
// 4. runs until the application is asked to end, by SIGINT or SIGTERM
//    (status 0) or by terminateWithStatus;
// 5. releases the scene, the delegate and the application, in that order.
//    Releasing them must end within tearDownBound: if it does not, the
//    process ends at once with status tearDownOverdueStatus and the reason on
//    stderr.
// SIGINT and SIGTERM are blocked first, before anything runs or starts a
// thread, so that one arriving early waits for step 4 instead of killing the
// process. Answers the status. A command line it cannot read answers 2, a misbuilt
// application (a class or the scene configuration missing) 1; both with the
// reason on stderr.
int UIApplicationMain(int argc, char* argv[], const std::optional<std::string>& principalClassName,
                      const std::string& delegateClassName);

}  // namespace platform::ui
