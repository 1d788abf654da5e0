#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/modules/native_module.h"

namespace platform::modules {

// A call that the framework refused before running the function's body: an
// unknown function, a missing argument or one that does not convert. The
// message names the module, the function and the argument.
class CallError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The code with which an asynchronous call that the framework refused is
// rejected.
inline constexpr std::string_view invalidArgumentCode = "ERR_INVALID_ARGUMENT";

// One created module as a host (the JavaScript runtime or a C++ test host)
// sees it: its declared name and events, calls by function name with the
// bundle's values converted to the declared types, and its destruction.
class ModuleInstance {
 public:
  // Receives each event the module sends, on the sending thread.
  using EventHandler = std::function<void(const std::string& eventName, Payload payload)>;

  // Creates the module with a context whose event sink forwards to `onEvent`
  // (until `destroy`) and takes its definition.
  ModuleInstance(const ModuleRegistration& registration, EventHandler onEvent);
  ~ModuleInstance();

  ModuleInstance(const ModuleInstance&) = delete;
  ModuleInstance& operator=(const ModuleInstance&) = delete;

  const std::string& name() const;
  const std::vector<std::string>& events() const;
  std::vector<std::string> asyncFunctionNames() const;
  std::vector<std::string> syncFunctionNames() const;

  // Converts `arguments` and runs the body with `promise`. A refused call
  // rejects the promise with `invalidArgumentCode` and runs no body. The
  // rvalue form moves the texts into the body instead of copying them.
  void callAsync(std::string_view function, const std::vector<BundleValue>& arguments,
                 Promise promise) const;
  void callAsync(std::string_view function, std::vector<BundleValue>&& arguments,
                 Promise promise) const;

  // Converts `arguments` and runs the body; throws CallError for a refused
  // call, which runs no body. The rvalue form moves the texts.
  OptionalEmpty callSync(std::string_view function,
                         const std::vector<BundleValue>& arguments) const;
  OptionalEmpty callSync(std::string_view function, std::vector<BundleValue>&& arguments) const;

  // Runs the destroy hook once, stops forwarding events and releases the
  // definition (and with it the module, unless something else holds it).
  // Calls after it are refused.
  void destroy();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform::modules
