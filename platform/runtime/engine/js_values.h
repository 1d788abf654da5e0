#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace platform::runtime::engine {

// Owns one reference to a JavaScriptCore string: the whole of UTF-8 `text`,
// embedded NULs included, with U+FFFD for each ill-formed sequence.
class JsString {
 public:
  explicit JsString(std::string_view text);
  ~JsString();
  JsString(const JsString&) = delete;
  JsString& operator=(const JsString&) = delete;

  JSStringRef get() const { return string_; }

 private:
  JSStringRef string_;
};

// Owns a global context (and the virtual machine made for it).
class GlobalContext {
 public:
  GlobalContext() : context_(JSGlobalContextCreate(nullptr)) {}
  ~GlobalContext() { JSGlobalContextRelease(context_); }
  GlobalContext(const GlobalContext&) = delete;
  GlobalContext& operator=(const GlobalContext&) = delete;

  JSGlobalContextRef get() const { return context_; }

 private:
  JSGlobalContextRef context_;
};

// Keeps a value alive for the garbage collector while it is held; moves, but
// does not copy. Destroy it on the JavaScript thread, before the context.
class ProtectedValue {
 public:
  ProtectedValue(JSContextRef context, JSValueRef value);
  ~ProtectedValue();
  ProtectedValue(ProtectedValue&& other) noexcept;
  ProtectedValue& operator=(ProtectedValue&& other) noexcept;

  JSValueRef get() const { return value_; }
  // The value as an object; only for values known to be objects.
  JSObjectRef object() const;

 private:
  void release();

  JSContextRef context_;
  JSValueRef value_;
};

// The whole string as UTF-8, each lone surrogate as U+FFFD.
std::string toStdString(JSStringRef string);
// The value converted as String(value) would; a value whose conversion throws
// gives a placeholder instead.
std::string toStdString(JSContextRef context, JSValueRef value);

// A string of `text`, as JsString makes it.
JSValueRef makeString(JSContextRef context, std::string_view text);

JSValueRef getProperty(JSContextRef context, JSObjectRef object, std::string_view name);
void setProperty(JSContextRef context, JSObjectRef object, std::string_view name, JSValueRef value);

// A new Error, or an instance of another global error constructor such as
// "TypeError", with `message`.
JSObjectRef makeError(JSContextRef context, std::string_view message,
                      std::string_view constructor = "Error");

// Calls `function` with `this` undefined; returns what it threw, or null.
JSValueRef callFunction(JSContextRef context, JSObjectRef function,
                        std::span<const JSValueRef> arguments);

// Receives what a call into JavaScript threw that nothing caught, with a
// description of the call.
using UncaughtHandler = std::function<void(const std::string& where, JSValueRef exception)>;

bool isFunction(JSContextRef context, JSValueRef value);

// A thrown value as text: its string form, then its stack (one frame a line),
// or the place of a syntax error.
std::string describeException(JSContextRef context, JSValueRef exception);

}  // namespace platform::runtime::engine
