#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/modules/native_module.h"

namespace platform::runtime {

using ModuleList = std::vector<modules::ModuleRegistration>;

struct RuntimeOptions {
  // The native modules to create and expose to the bundle.
  ModuleList modules;
  // Called (on the JavaScript thread) when the bundle failed to load or to
  // run, with the message already reported on stderr.
  std::function<void(const std::string& error)> onFailure;
  // Called (on the JavaScript thread) once the runtime can never run
  // JavaScript again: no timers, no unsettled native promises, no event
  // listeners and no queued tasks.
  std::function<void()> onIdle;
};

// A JavaScript runtime on JavaScriptCore: one JavaScript thread owns the
// context and runs every task in the order they were posted. Native module
// functions are called on that thread.
class Runtime {
 public:
  explicit Runtime(RuntimeOptions options);
  // Ends the script that is running, if any, runs each module's destroy
  // hook, then releases the modules and the context and ends the JavaScript
  // thread. Events and settlements that
  // arrive afterwards are dropped. Call it on another thread than the
  // JavaScript thread, so not from onFailure or onIdle.
  ~Runtime();

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Loads and evaluates the bundle at a file: URL.
  void loadBundle(const std::string& bundleUrl);

  // Calls the root component registered under `name` with the initial
  // properties and the launch options, each a JSON text or absent.
  void runRootComponent(const std::string& name, std::optional<std::string> initialPropertiesJson,
                        std::optional<std::string> launchOptionsJson);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::runtime
