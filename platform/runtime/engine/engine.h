#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/runtime/engine/app_registry.h"
#include "platform/runtime/engine/js_values.h"
#include "platform/runtime/engine/native_modules.h"
#include "platform/runtime/engine/script_stop.h"
#include "platform/runtime/engine/task_loop.h"
#include "platform/runtime/engine/timers.h"
#include "platform/runtime/runtime.h"

namespace platform::runtime::engine {

// The JavaScript side of a runtime: the context with its globals and native
// modules. It lives on the loop's thread and is used only there.
class Engine {
 public:
  // `stop` outlives the engine; requesting it ends the running script, whose
  // end is then not reported as a failure.
  Engine(const RuntimeOptions& options, TaskLoop& loop, ScriptStop& stop);
  // Runs the modules' destroy hooks, then releases the modules and the
  // context.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void loadBundle(const std::string& url);
  void runRootComponent(const std::string& name,
                        const std::optional<std::string>& initialPropertiesJson,
                        const std::optional<std::string>& launchOptionsJson);

  // Called when the loop has neither queued nor delayed tasks: reports idle,
  // once, when nothing else can run JavaScript again. Until a root component
  // has been started the owner still can, so nothing is reported before.
  void loopDrained();

 private:
  // Reports on stderr and to the owner.
  void fail(const std::string& message);
  void reportUncaught(const std::string& where, JSValueRef exception);

  const ScriptStop& stop_;
  std::function<void(const std::string&)> onFailure_;
  std::function<void()> onIdle_;
  GlobalContext context_;
  Timers timers_;
  AppRegistry registry_;
  NativeModules modules_;
  bool rootComponentStarted_ = false;
  bool idleReported_ = false;
};

}  // namespace platform::runtime::engine
