#include "platform/runtime/engine/script_stop.h"

// Exported by this build of JavaScriptCore, though its installed headers do
// not declare it.
extern "C" {
using JSShouldTerminateCallback = bool (*)(JSContextRef context, void* data);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback, void* data);
}

namespace platform::runtime::engine {

void ScriptStop::install(JSContextRef context) {
  JSContextGroupSetExecutionTimeLimit(JSContextGetGroup(context), checkIntervalSeconds,
                                      &ScriptStop::shouldTerminate, this);
}

bool ScriptStop::shouldTerminate(JSContextRef context, void* self) {
  auto* stop = static_cast<ScriptStop*>(self);
  if (stop->requested()) return true;
  // A check that lets the script go on is the last one for it unless the
  // limit is armed again.
  stop->install(context);
  return false;
}

}  // namespace platform::runtime::engine
