#include "platform/runtime/engine/script_stop.h"

// Exported by this build of JavaScriptCore, though its installed headers do
// not declare it.
extern "C" {
using JSShouldTerminateCallback = bool (*)(JSContextRef context, void* data);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback,
                                                   void* data);
}

namespace platform::runtime::engine {

void ScriptStop::install(JSContextRef context) {
  JSContextGroupSetExecutionTimeLimit(JSContextGetGroup(context), checkIntervalSeconds,
                                      &ScriptStop::shouldTerminate, this);
}

bool ScriptStop::shouldTerminate(JSContextRef /*context*/, void* self) {
  return static_cast<const ScriptStop*>(self)->requested();
}

}  // namespace platform::runtime::engine
