#include "platform/runtime/engine/js_values.h"

#include <memory>
#include <sstream>
#include <utility>

namespace platform::runtime::engine {

namespace {

// Texts up to this many characters are widened in a buffer on the stack.
constexpr std::size_t stackUnits = 256;

// Copies `text` into `units`, one UTF-16 unit per byte; false when a byte
// is not ASCII, and `units` then holds no usable text. One pass, which the
// compiler turns into vector code.
bool widenAscii(std::string_view text, JSChar* units) {
  unsigned char seen = 0;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    seen |= byte;
    units[index] = byte;
  }
  return seen < 0x80;
}

// ASCII text (base64 always is) skips JavaScriptCore's UTF-8 decoder, which
// goes byte by byte. Other text goes through it as a C string, so it ends at
// an embedded NUL.
JSStringRef createString(std::string_view text) {
  if (text.size() <= stackUnits) {
    JSChar units[stackUnits];
    if (widenAscii(text, units)) {
      return JSStringCreateWithCharacters(units, text.size());
    }
  } else {
    const auto units = std::make_unique_for_overwrite<JSChar[]>(text.size());
    if (widenAscii(text, units.get())) {
      return JSStringCreateWithCharacters(units.get(), text.size());
    }
  }
  return JSStringCreateWithUTF8CString(std::string(text).c_str());
}

bool isAscii(const JSChar* units, std::size_t length) {
  JSChar seen = 0;
  for (std::size_t index = 0; index < length; ++index) {
    seen |= units[index];
  }
  return seen < 0x80;
}

// JavaScriptCore's encoder; it ends the text at a lone surrogate.
std::string encodeUtf8(JSStringRef string) {
  const std::size_t capacity = JSStringGetMaximumUTF8CStringSize(string);
  const auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
  const std::size_t written = JSStringGetUTF8CString(string, buffer.get(), capacity);
  return std::string(buffer.get(), written == 0 ? 0 : written - 1);
}

}  // namespace

JsString::JsString(std::string_view text) : string_(createString(text)) {}

JsString::~JsString() { JSStringRelease(string_); }

ProtectedValue::ProtectedValue(JSContextRef context, JSValueRef value)
    : context_(context), value_(value) {
  JSValueProtect(context_, value_);
}

ProtectedValue::~ProtectedValue() { release(); }

ProtectedValue::ProtectedValue(ProtectedValue&& other) noexcept
    : context_(other.context_), value_(std::exchange(other.value_, nullptr)) {}

ProtectedValue& ProtectedValue::operator=(ProtectedValue&& other) noexcept {
  if (this != &other) {
    release();
    context_ = other.context_;
    value_ = std::exchange(other.value_, nullptr);
  }
  return *this;
}

JSObjectRef ProtectedValue::object() const { return JSValueToObject(context_, value_, nullptr); }

void ProtectedValue::release() {
  if (value_ != nullptr) {
    JSValueUnprotect(context_, value_);
    value_ = nullptr;
  }
}

std::string toStdString(JSStringRef string) {
  const std::size_t length = JSStringGetLength(string);
  if (length == 0) {
    return {};
  }
  // ASCII is its own UTF-8: each unit narrows to one byte.
  const JSChar* units = JSStringGetCharactersPtr(string);
  if (isAscii(units, length)) {
    return std::string(units, units + length);
  }
  return encodeUtf8(string);
}

std::string toStdString(JSContextRef context, JSValueRef value) {
  JSValueRef exception = nullptr;
  JSStringRef string = JSValueToStringCopy(context, value, &exception);
  if (string == nullptr) {
    return "<a value that cannot be converted to text>";
  }
  std::string text = toStdString(string);
  JSStringRelease(string);
  return text;
}

JSValueRef makeString(JSContextRef context, std::string_view text) {
  const JsString string(text);
  return JSValueMakeString(context, string.get());
}

JSValueRef getProperty(JSContextRef context, JSObjectRef object, std::string_view name) {
  const JsString key(name);
  return JSObjectGetProperty(context, object, key.get(), nullptr);
}

void setProperty(JSContextRef context, JSObjectRef object, std::string_view name,
                 JSValueRef value) {
  const JsString key(name);
  JSObjectSetProperty(context, object, key.get(), value, kJSPropertyAttributeNone, nullptr);
}

JSObjectRef makeError(JSContextRef context, std::string_view message,
                      std::string_view constructor) {
  const JSValueRef text = makeString(context, message);
  const JSValueRef found = getProperty(context, JSContextGetGlobalObject(context), constructor);
  JSObjectRef errorClass =
      JSValueIsObject(context, found) ? JSValueToObject(context, found, nullptr) : nullptr;
  if (errorClass != nullptr && JSObjectIsConstructor(context, errorClass)) {
    if (JSObjectRef error = JSObjectCallAsConstructor(context, errorClass, 1, &text, nullptr)) {
      return error;
    }
  }
  return JSObjectMakeError(context, 1, &text, nullptr);
}

JSValueRef callFunction(JSContextRef context, JSObjectRef function,
                        std::span<const JSValueRef> arguments) {
  JSValueRef exception = nullptr;
  JSObjectCallAsFunction(context, function, nullptr, arguments.size(), arguments.data(),
                         &exception);
  return exception;
}

bool isFunction(JSContextRef context, JSValueRef value) {
  return JSValueIsObject(context, value) &&
         JSObjectIsFunction(context, JSValueToObject(context, value, nullptr));
}

std::string describeException(JSContextRef context, JSValueRef exception) {
  std::string text = toStdString(context, exception);
  if (!JSValueIsObject(context, exception)) {
    return text;
  }
  JSObjectRef error = JSValueToObject(context, exception, nullptr);
  const JSValueRef stack = getProperty(context, error, "stack");
  if (JSValueIsString(context, stack)) {
    std::istringstream frames(toStdString(context, stack));
    for (std::string frame; std::getline(frames, frame);) {
      if (!frame.empty()) {
        text += "\n    at " + frame;
      }
    }
    return text;
  }
  // A syntax error has no stack but knows where it was found.
  const JSValueRef sourceURL = getProperty(context, error, "sourceURL");
  const JSValueRef line = getProperty(context, error, "line");
  if (JSValueIsString(context, sourceURL) && JSValueIsNumber(context, line)) {
    text += "\n    at " + toStdString(context, sourceURL) + ":" + toStdString(context, line);
  }
  return text;
}

}  // namespace platform::runtime::engine
