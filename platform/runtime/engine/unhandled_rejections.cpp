/*
 * Installs a native function as the context's unhandled rejection callback, which writes one error
 * line with the described reason for each call it gets.
 */
#include "platform/runtime/engine/unhandled_rejections.h"

#include "platform/runtime/engine/diagnostics.h"
#include "platform/runtime/engine/js_values.h"
#include "platform/runtime/engine/native_function.h"

// Exported by libjavascriptcoregtk but declared only in its private headers.
// JavaScriptCore calls `function` with the promise and the reason.
extern "C" JS_EXPORT void JSGlobalContextSetUnhandledRejectionCallback(JSGlobalContextRef context,
                                                                       JSObjectRef function,
                                                                       JSValueRef* exception);

namespace platform::runtime::engine {

void reportUnhandledRejections(JSGlobalContextRef context) {
  // Captures nothing, so the function depends on no object of this call and can be run long after
  // it has returned.
  JSObjectRef report = makeNativeFunction(context, [](JSContextRef context, auto arguments) {
    // Argument 0 is the promise, which the report leaves out. Without a second argument the line
    // is still written, with undefined as the reason.
    const JSValueRef reason = arguments.size() >= 2 ? arguments[1] : JSValueMakeUndefined(context);
    writeErrorLine("runtime: unhandled promise rejection: " + describeException(context, reason));
    return JSValueMakeUndefined(context);
  });
  JSGlobalContextSetUnhandledRejectionCallback(context, report, nullptr);
}

}  // namespace platform::runtime::engine
