/*
 * Wraps a C++ callable in a JavaScriptCore object that script can call. The callable is moved to
 * the heap and its pointer kept as the object's private data, where each call finds it and the
 * finalizer deletes it on collection. Standard exceptions are turned into JavaScript errors on the
 * way out, as the engine's C callbacks cannot carry them.
 */
#include "platform/runtime/engine/native_function.h"

#include <exception>
#include <utility>

#include "platform/runtime/engine/js_values.h"

namespace platform::runtime::engine {

namespace {

NativeBody* bodyOf(JSObjectRef function) {
  return static_cast<NativeBody*>(JSObjectGetPrivate(function));
}

JSValueRef callBody(JSContextRef context, JSObjectRef function, JSObjectRef /*thisObject*/,
                    size_t count, const JSValueRef arguments[], JSValueRef* exception) {
  // ScriptError derives from std::exception, so its handler must stand first to keep the
  // constructor name.
  try {
    return (*bodyOf(function))(context, std::span<const JSValueRef>(arguments, count));
  } catch (const ScriptError& error) {
    *exception = makeError(context, error.what(), error.constructor());
  } catch (const std::exception& error) {
    *exception = makeError(context, error.what());
  }
  return JSValueMakeUndefined(context);
}

void releaseBody(JSObjectRef function) { delete bodyOf(function); }

// One class for every native function; it lives as long as the process.
JSClassRef nativeFunctionClass() {
  static const JSClassRef shared = [] {
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "NativeFunction";
    definition.callAsFunction = callBody;
    definition.finalize = releaseBody;
    return JSClassCreate(&definition);
  }();
  return shared;
}

}  // namespace

JSObjectRef makeNativeFunction(JSContextRef context, NativeBody body) {
  JSObjectRef function =
      JSObjectMake(context, nativeFunctionClass(), new NativeBody(std::move(body)));
  // The class alone would leave the object without call, apply and bind, which come from
  // Function.prototype.
  const JSValueRef functionClass =
      getProperty(context, JSContextGetGlobalObject(context), "Function");
  JSObjectSetPrototype(
      context, function,
      getProperty(context, JSValueToObject(context, functionClass, nullptr), "prototype"));
  return function;
}

}  // namespace platform::runtime::engine
