#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/engine/js_values.h"

namespace runtime_test {
namespace {

using namespace std::string_literals;
using platform::runtime::engine::getProperty;
using platform::runtime::engine::GlobalContext;
using platform::runtime::engine::JsString;
using platform::runtime::engine::makeString;
using platform::runtime::engine::setProperty;
using platform::runtime::engine::toStdString;

// A native text and a JavaScript expression for the same string.
struct Text {
  std::string utf8;
  std::string expression;
};

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

std::string allAscii() {
  std::string text;
  for (int byte = 0; byte < 0x80; ++byte) {
    text += static_cast<char>(byte);
  }
  return text;
}

// Short and long texts (the long ones are widened off the stack), ASCII and
// not, with the first non-ASCII character at either end and around the
// length where the stack buffer ends.
std::vector<Text> texts() {
  return {
      {"", "''"},
      {"plain text", "'plain text'"},
      {"a\0b"s, "'a\\u0000b'"},
      {"\0"s, "'\\u0000'"},
      {allAscii(), "Array.from({length: 128}, (_, i) => String.fromCharCode(i)).join('')"},
      {"\xC3\xA9", "'\\u00e9'"},
      {"\xE2\x82\xAC", "'\\u20ac'"},
      {"\xF0\x9F\x98\x80", "'\\uD83D\\uDE00'"},
      {"a\xC3\xA9\xF0\x9F\x98\x80z", "'a\\u00e9\\uD83D\\uDE00z'"},
      {"\xC3\xA9" + repeated("x", 300), "'\\u00e9' + 'x'.repeat(300)"},
      {repeated("x", 255) + "\xC3\xA9", "'x'.repeat(255) + '\\u00e9'"},
      {repeated("x", 256) + "\xC3\xA9", "'x'.repeat(256) + '\\u00e9'"},
      {repeated("x", 256), "'x'.repeat(256)"},
      {repeated("x", 257), "'x'.repeat(257)"},
      {repeated("QUJD+/9z", 12000) + "==", "'QUJD+/9z'.repeat(12000) + '=='"},
      {repeated("QUJD", 30000) + "\xF0\x9F\x98\x80", "'QUJD'.repeat(30000) + '\\uD83D\\uDE00'"},
  };
}

class TextConversion : public testing::Test {
 protected:
  JSValueRef evaluate(const std::string& expression) {
    const JsString script(expression);
    JSValueRef exception = nullptr;
    const JSValueRef value =
        JSEvaluateScript(context_.get(), script.get(), nullptr, nullptr, 0, &exception);
    EXPECT_EQ(exception, nullptr) << expression;
    return value;
  }

  JSContextRef context() const { return context_.get(); }

 private:
  GlobalContext context_;
};

TEST_F(TextConversion, NativeTextsBecomeTheSameJavaScriptStrings) {
  for (const auto& text : texts()) {
    SCOPED_TRACE(text.expression);
    const JSValueRef made = makeString(context(), text.utf8);
    ASSERT_TRUE(JSValueIsString(context(), made));
    EXPECT_TRUE(JSValueIsStrictEqual(context(), made, evaluate(text.expression)));
  }
}

TEST_F(TextConversion, JavaScriptStringsBecomeTheSameUtf8) {
  for (const auto& text : texts()) {
    SCOPED_TRACE(text.expression);
    EXPECT_EQ(toStdString(context(), evaluate(text.expression)), text.utf8);
  }
}

TEST_F(TextConversion, TextsRoundTripThroughJavaScript) {
  for (const auto& text : texts()) {
    SCOPED_TRACE(text.expression);
    EXPECT_EQ(toStdString(context(), makeString(context(), text.utf8)), text.utf8);
  }
}

// A JavaScript string that has been 16-bit inside the engine, but holds
// ASCII only, still narrows byte for byte.
TEST_F(TextConversion, AsciiCutFromAWideStringNarrows) {
  EXPECT_EQ(toStdString(context(), evaluate("('\\u00e9' + 'abc').slice(1)")), "abc");
  EXPECT_EQ(toStdString(context(), evaluate("('\\u00e9' + 'QUJD'.repeat(5000)).slice(1)")),
            repeated("QUJD", 5000));
}

// UTF-8 cannot hold a lone surrogate; the text ends where it stands.
TEST_F(TextConversion, ALoneSurrogateEndsTheText) {
  EXPECT_EQ(toStdString(context(), evaluate("'\\uD800'")), "");
  EXPECT_EQ(toStdString(context(), evaluate("'a\\uD800b'")), "a");
  EXPECT_EQ(toStdString(context(), evaluate("'\\u00e9\\uDC00x'")), "\xC3\xA9");
  EXPECT_EQ(toStdString(context(), evaluate("'x'.repeat(300) + '\\uD800' + 'y'")),
            repeated("x", 300));
}

TEST_F(TextConversion, OtherValuesConvertAsStringDoes) {
  EXPECT_EQ(toStdString(context(), evaluate("42")), "42");
  EXPECT_EQ(toStdString(context(), evaluate("undefined")), "undefined");
  EXPECT_EQ(toStdString(context(), evaluate("({ toString() { return '\\u00e9'; } })")),
            "\xC3\xA9");
}

TEST_F(TextConversion, PropertyNamesKeepTheirCharacters) {
  JSObjectRef global = JSContextGetGlobalObject(context());
  setProperty(context(), global, "cl\xC3\xA9", JSValueMakeNumber(context(), 1));
  setProperty(context(), global, "plain", JSValueMakeNumber(context(), 2));
  EXPECT_EQ(JSValueToNumber(context(), evaluate("globalThis['cl\\u00e9']"), nullptr), 1);
  EXPECT_EQ(JSValueToNumber(context(), evaluate("globalThis.plain"), nullptr), 2);
  EXPECT_EQ(JSValueToNumber(context(), getProperty(context(), global, "cl\xC3\xA9"), nullptr), 1);
}

}  // namespace
}  // namespace runtime_test
