/*
 * Keeps the provider functions that scripts register by name and starts one on request. Script
 * fills the map through the global object that `install` creates, so `install` has to run before a
 * bundle that registers anything. `run` then looks up the provider, parses the two JSON texts,
 * calls the provider without arguments and calls the function it returns with the parsed values.
 * Bad arguments from script are answered with a thrown TypeError, while problems in `run` go back
 * to the native caller as text.
 */
#include "platform/runtime/engine/app_registry.h"

#include <array>

#include "platform/runtime/engine/native_function.h"

namespace platform::runtime::engine {

AppRegistry::AppRegistry(JSContextRef context) : context_(context) {}

void AppRegistry::install() {
  JSObjectRef registry = JSObjectMake(context_, nullptr, nullptr);
  // The callback captures `this`, so the registry has to stay alive and at the same address for as
  // long as script can call the function.
  setProperty(context_, registry, "registerComponent",
              makeNativeFunction(context_, [this](JSContextRef, auto arguments) {
                return registerComponent(arguments);
              }));
  setProperty(context_, JSContextGetGlobalObject(context_), "AppRegistry", registry);
}

JSValueRef AppRegistry::registerComponent(std::span<const JSValueRef> arguments) {
  if (arguments.size() < 2 || !JSValueIsString(context_, arguments[0]) ||
      !isFunction(context_, arguments[1])) {
    throw ScriptError(
        "AppRegistry.registerComponent: expects a name (a string) and a provider (a function)",
        "TypeError");
  }
  // Registering a name again replaces the earlier provider. The ProtectedValue keeps the function
  // from being garbage collected, since after registration this map may hold the last reference to
  // it.
  providers_.insert_or_assign(toStdString(context_, arguments[0]),
                              ProtectedValue(context_, arguments[1]));
  return JSValueMakeUndefined(context_);
}

std::optional<std::string> AppRegistry::run(const std::string& name,
                                            const std::optional<std::string>& initialPropertiesJson,
                                            const std::optional<std::string>& launchOptionsJson) {
  const std::string subject = "root component '" + name + "'";
  const auto found = providers_.find(name);
  if (found == providers_.end()) {
    return "no " + subject + " is registered";
  }
  std::array<JSValueRef, 2> arguments{};
  const std::array<const std::optional<std::string>*, 2> texts{&initialPropertiesJson,
                                                               &launchOptionsJson};
  for (std::size_t index = 0; index < texts.size(); ++index) {
    // An absent text stays JavaScript null. A text that is present but does not parse yields a
    // null pointer instead, and `run` then returns before any script has been called.
    arguments[index] = JSValueMakeNull(context_);
    if (*texts[index]) {
      const JsString json(**texts[index]);
      arguments[index] = JSValueMakeFromJSONString(context_, json.get());
      if (arguments[index] == nullptr) {
        return subject + ": the " + (index == 0 ? "initial properties are" : "launch options are") +
               " not JSON";
      }
    }
  }
  JSValueRef exception = nullptr;
  const JSValueRef component =
      JSObjectCallAsFunction(context_, found->second.object(), nullptr, 0, nullptr, &exception);
  // A call that throws gives no usable result, so the exception is checked before `component` is
  // looked at.
  if (exception != nullptr) {
    return "uncaught exception in the provider of " + subject + ": " +
           describeException(context_, exception);
  }
  if (!isFunction(context_, component)) {
    return "the provider of " + subject + " did not return a function";
  }
  exception = callFunction(context_, JSValueToObject(context_, component, nullptr), arguments);
  if (exception != nullptr) {
    return "uncaught exception in " + subject + ": " + describeException(context_, exception);
  }
  return std::nullopt;
}

}  // namespace platform::runtime::engine
