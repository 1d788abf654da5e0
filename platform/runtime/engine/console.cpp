/*
 * Gives script a global `console` whose two functions each turn their arguments into one text and
 * hand it to a diagnostics writer, `log` to stdout and `error` to stderr. Both share `formatLine`,
 * which converts the arguments one by one through `format`.
 */
#include "platform/runtime/engine/console.h"

#include <string>

#include "platform/runtime/engine/diagnostics.h"
#include "platform/runtime/engine/js_values.h"
#include "platform/runtime/engine/native_function.h"

namespace platform::runtime::engine {

namespace {

// The class is looked up in the global object on each call, and script may have overwritten it, so
// it must be an object before it is used as a constructor. The instance test also accepts
// subclasses such as TypeError.
bool isError(JSContextRef context, JSValueRef value) {
  const JSValueRef errorClass = getProperty(context, JSContextGetGlobalObject(context), "Error");
  return JSValueIsObject(context, errorClass) &&
         JSValueIsInstanceOfConstructor(context, value,
                                        JSValueToObject(context, errorClass, nullptr), nullptr);
}

std::string format(JSContextRef context, JSValueRef value) {
  if (JSValueIsObject(context, value) && !isFunction(context, value)) {
    // Errors are handled before JSON because the message and stack of an error are not enumerable:
    // `new Error("x")` would print as "{}".
    if (isError(context, value)) {
      return describeException(context, value);
    }
    // An object without a JSON form, such as one that contains itself, yields null here and falls
    // through to the plain string conversion below.
    if (JSStringRef json = JSValueCreateJSONString(context, value, 0, nullptr)) {
      std::string text = toStdString(json);
      JSStringRelease(json);
      return text;
    }
  }
  return toStdString(context, value);
}

std::string formatLine(JSContextRef context, std::span<const JSValueRef> arguments) {
  std::string line;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    // The space goes before every argument but the first, so "a" and 1 give "a 1" and a call
    // without arguments writes an empty line.
    if (index > 0) line += ' ';
    line += format(context, arguments[index]);
  }
  return line;
}

}  // namespace

void installConsole(JSContextRef context) {
  JSObjectRef console = JSObjectMake(context, nullptr, nullptr);
  setProperty(context, console, "log",
              makeNativeFunction(context, [](JSContextRef context, auto arguments) {
                writeOutputLine(formatLine(context, arguments));
                return JSValueMakeUndefined(context);
              }));
  setProperty(context, console, "error",
              makeNativeFunction(context, [](JSContextRef context, auto arguments) {
                writeErrorLine(formatLine(context, arguments));
                return JSValueMakeUndefined(context);
              }));
  setProperty(context, JSContextGetGlobalObject(context), "console", console);
}

}  // namespace platform::runtime::engine
