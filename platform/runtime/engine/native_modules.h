#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/modules/module_instance.h"
#include "platform/runtime/engine/event_listeners.h"
#include "platform/runtime/engine/js_values.h"
#include "platform/runtime/engine/pending_promises.h"
#include "platform/runtime/engine/task_loop.h"

namespace platform::runtime::engine {

// Creates the native modules of a module list and exposes each to the bundle
// as an object, under its module name, in the global NativeModules and
// through requireNativeModule(name). Settlements and events that the modules
// make on any thread are posted to the JavaScript thread.
class NativeModules {
 public:
  using FailureReporter = std::function<void(const std::string& message)>;

  // A module that cannot be created is reported and left out.
  NativeModules(JSContextRef context, TaskLoop::Poster poster,
                const std::vector<modules::ModuleRegistration>& registrations,
                FailureReporter reportFailure, UncaughtHandler onUncaught);
  NativeModules(const NativeModules&) = delete;
  NativeModules& operator=(const NativeModules&) = delete;
  // Destroys the modules that destroyAll has not.
  ~NativeModules();

  void install();

  // Runs each module's destroy hook and releases the modules.
  void destroyAll();

  // True while a native promise is unsettled or a listener is added.
  bool keepsRuntimeBusy() const { return promises_.size() > 0 || listeners_.size() > 0; }

 private:
  JSObjectRef makeModuleObject(std::size_t module);
  JSValueRef callAsync(std::size_t module, const std::string& function,
                       std::span<const JSValueRef> arguments);
  JSValueRef callSync(std::size_t module, const std::string& function,
                      std::span<const JSValueRef> arguments);
  JSValueRef addListener(std::size_t module, std::span<const JSValueRef> arguments);
  void deliver(std::size_t module, const std::string& event, const modules::Payload& payload);

  JSContextRef context_;
  TaskLoop::Poster poster_;
  UncaughtHandler onUncaught_;
  std::vector<std::unique_ptr<modules::ModuleInstance>> instances_;
  PendingPromises promises_;
  EventListeners listeners_;
  std::map<std::string, ProtectedValue> objects_;  // by module name
};

}  // namespace platform::runtime::engine
