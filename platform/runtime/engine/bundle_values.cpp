/*
 * Converts values between JavaScript and the types that native modules use: call arguments on the
 * way in, event payloads on the way out. The way in can refuse, and it stops at the first argument
 * without a counterpart. The way out has no refusal and falls back to null.
 */
#include "platform/runtime/engine/bundle_values.h"

#include <variant>

#include "platform/runtime/engine/js_values.h"

namespace platform::runtime::engine {

namespace {

// Undefined becomes monostate and null becomes nullptr, so the two stay distinct. Both are values
// inside the optional; only an empty optional means that the conversion failed.
std::optional<modules::BundleValue> toBundleValue(JSContextRef context, JSValueRef value) {
  switch (JSValueGetType(context, value)) {
    case kJSTypeUndefined:
      return std::monostate{};
    case kJSTypeNull:
      return nullptr;
    case kJSTypeBoolean:
      return JSValueToBoolean(context, value);
    case kJSTypeNumber:
      return JSValueToNumber(context, value, nullptr);
    case kJSTypeString:
      return toStdString(context, value);
    default:
      return std::nullopt;
  }
}

// Meant for values that `toBundleValue` refused, so the default case is left with objects.
// JavaScriptCore's type query counts functions among them, hence the separate test.
std::string kindOf(JSContextRef context, JSValueRef value) {
  switch (JSValueGetType(context, value)) {
    case kJSTypeSymbol:
      return "a symbol";
    case kJSTypeBigInt:
      return "a BigInt";
    default:
      return isFunction(context, value) ? "a function" : "an object";
  }
}

}  // namespace

ConvertedArguments toBundleValues(JSContextRef context, std::string_view module,
                                  std::string_view function,
                                  std::span<const JSValueRef> arguments) {
  ConvertedArguments converted;
  converted.values.reserve(arguments.size());
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    auto value = toBundleValue(context, arguments[index]);
    if (!value) {
      // Positions count from one: a bad value at index 1 is reported as argument 2. `values` then
      // holds just the arguments before it, so `refusal` has to be checked first.
      converted.refusal = std::string(module) + "." + std::string(function) + ": argument " +
                          std::to_string(index + 1) + " must be a text or a number, got " +
                          kindOf(context, arguments[index]);
      return converted;
    }
    converted.values.push_back(std::move(*value));
  }
  return converted;
}

JSObjectRef toPayloadObject(JSContextRef context, const modules::Payload& payload) {
  JSObjectRef object = JSObjectMake(context, nullptr, nullptr);
  for (const auto& [key, value] : payload) {
    // Null is the starting value and remains for a payload entry that is neither an integer nor a
    // text.
    JSValueRef converted = JSValueMakeNull(context);
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
      // JavaScript numbers are doubles, which hold integers exactly up to 2^53 in magnitude;
      // beyond that the nearest double is used.
      converted = JSValueMakeNumber(context, static_cast<double>(*integer));
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      converted = makeString(context, *text);
    }
    setProperty(context, object, key, converted);
  }
  return object;
}

}  // namespace platform::runtime::engine
