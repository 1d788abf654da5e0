#include "platform/runtime/engine/js_values.h"

#include <memory>
#include <sstream>
#include <utility>

#include "platform/foundation/utf.h"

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

// ASCII text (base64 always is) is widened in one pass; other text is
// decoded whole, embedded NULs included, with U+FFFD for ill-formed bytes.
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
  const auto units = foundation::utf16FromUtf8(text);
  return JSStringCreateWithCharacters(units.data(), units.size());
}

bool isAscii(std::string_view text) {
  unsigned char seen = 0;
  for (const char c : text) {
    seen |= static_cast<unsigned char>(c);
  }
  return seen < 0x80;
}

// The number of UTF-16 units that well-formed UTF-8 `text` holds: one for
// each byte that starts a character, two for a four-byte character.
std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    units +=
        static_cast<std::size_t>((byte & 0xC0) != 0x80) + static_cast<std::size_t>(byte >= 0xF0);
  }
  return units;
}

// JavaScriptCore hands out an 8-bit string's characters widened into a
// 16-bit copy, several times faster than its UTF-8 encoder reads them as they
// are. Texts up to this many units take the copy; longer ones, where the
// copy's memory counts, are encoded without it.
constexpr std::size_t widenedUnits = 1 << 20;

// Narrows ASCII units to bytes; false when a unit is not ASCII. One pass,
// which the compiler turns into vector code.
bool narrowAscii(std::span<const JSChar> units, char* bytes) {
  JSChar seen = 0;
  for (std::size_t index = 0; index < units.size(); ++index) {
    seen |= units[index];
    bytes[index] = static_cast<char>(units[index]);
  }
  return seen < 0x80;
}

std::string narrowed(JSStringRef string, std::size_t length) {
  const std::span<const JSChar> units(JSStringGetCharactersPtr(string), length);
  std::string text(length, '\0');
  if (narrowAscii(units, text.data())) {
    return text;
  }
  return foundation::utf8FromUtf16(units);
}

// JavaScriptCore's encoder reads an 8-bit string as it is, without widening
// it, but stops at a lone surrogate; what it wrote is whole when it holds
// every unit of the string. ASCII (base64 always is) is tried first, written
// straight into the text.
std::string encoded(JSStringRef string, std::size_t length) {
  std::string text(length, '\0');
  const std::size_t written = JSStringGetUTF8CString(string, text.data(), length + 1);
  if (written == length + 1 && isAscii(text)) {
    return text;
  }
  const std::size_t capacity = JSStringGetMaximumUTF8CStringSize(string);
  const auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
  const std::size_t size = JSStringGetUTF8CString(string, buffer.get(), capacity);
  text.assign(buffer.get(), size == 0 ? 0 : size - 1);
  if (utf16Length(text) == length) {
    return text;
  }
  // Only a 16-bit string holds a surrogate, so its units are read in place.
  return foundation::utf8FromUtf16({JSStringGetCharactersPtr(string), length});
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
  return length <= widenedUnits ? narrowed(string, length) : encoded(string, length);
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
