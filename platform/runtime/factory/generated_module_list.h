#pragma once

#include <memory>
#include <vector>

#include "platform/runtime/runtime.h"
#include "platform/ui/ui_application_delegate.h"

namespace platform::runtime {

// The lists that the application's build generates for the runtime. The
// runtime declares them; the application defines them.
struct GeneratedModuleList {
  // The native modules the runtime creates for the bundle.
  static ModuleList modules();
  // Fresh instances of the objects that take part in the application
  // delegate's events.
  static std::vector<std::shared_ptr<ui::UIApplicationDelegate>> appDelegateSubscribers();
};

}  // namespace platform::runtime
