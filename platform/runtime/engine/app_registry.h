#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <map>
#include <optional>
#include <string>

#include "platform/runtime/engine/js_values.h"

namespace platform::runtime::engine {

// The global AppRegistry: the bundle registers each root component with
// registerComponent(name, provider), where provider() returns the component
// function; starting the root component calls component(initialProperties,
// launchOptions).
class AppRegistry {
 public:
  explicit AppRegistry(JSContextRef context);
  AppRegistry(const AppRegistry&) = delete;
  AppRegistry& operator=(const AppRegistry&) = delete;

  void install();

  // Starts the root component `name` with the two JSON texts, each parsed,
  // or null when absent. Returns the description of what went wrong, if
  // anything: no such component, a text that is not JSON, a provider that
  // gives no function or an exception thrown by the provider or component.
  std::optional<std::string> run(const std::string& name,
                                 const std::optional<std::string>& initialPropertiesJson,
                                 const std::optional<std::string>& launchOptionsJson);

 private:
  JSValueRef registerComponent(std::span<const JSValueRef> arguments);

  JSContextRef context_;
  std::map<std::string, ProtectedValue> providers_;
};

}  // namespace platform::runtime::engine
