#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <functional>
#include <span>
#include <stdexcept>
#include <string>

namespace platform::runtime::engine {

// Thrown by a native function's body to throw an error of the given global
// constructor ("Error", "TypeError") into JavaScript.
class ScriptError : public std::runtime_error {
 public:
  explicit ScriptError(const std::string& message, std::string constructor = "Error")
      : std::runtime_error(message), constructor_(std::move(constructor)) {}
  const std::string& constructor() const { return constructor_; }

 private:
  std::string constructor_;
};

// The body of a function that JavaScript calls. It runs on the JavaScript
// thread; a ScriptError or any other std::exception it throws becomes an
// error thrown in JavaScript.
using NativeBody = std::function<JSValueRef(JSContextRef, std::span<const JSValueRef> arguments)>;

// A JavaScript function (with Function.prototype) that runs `body`. The body
// is released when the garbage collector collects the function.
JSObjectRef makeNativeFunction(JSContextRef context, NativeBody body);

}  // namespace platform::runtime::engine
