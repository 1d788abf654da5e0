/*
 * Passes the runtime name of AppDelegate to UIApplicationMain as the delegate class, and exits
 * with the status it returns.
 */
#include <cstdlib>
#include <optional>

#include "host/app_delegate.h"
#include "platform/ui/object_runtime.h"
#include "platform/ui/ui_application_main.h"

int main(int argc, char* argv[]) {
  const auto appDelegateClassName = platform::ui::NSStringFromClass<quorvane::host::AppDelegate>();
  std::exit(platform::ui::UIApplicationMain(argc, argv, std::nullopt, appDelegateClassName));
}
