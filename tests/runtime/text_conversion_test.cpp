#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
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

// A JavaScript string (as an expression) and the native text it becomes.
// A lone surrogate has no UTF-8 form and becomes U+FFFD, so such a string
// comes back from native code as `back`; the others come back as they were.
struct Text {
  std::string expression;
  std::string utf8;
  std::string back = expression;
};

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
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

const std::string fffd = "\xEF\xBF\xBD";

// Short and long texts (the long ones are widened off the stack), ASCII and
// not, with the first non-ASCII character at either end and around the
// length where the stack buffer ends; lone surrogates at either end and
// inside, in short, long and 16-bit strings; texts beyond a mebibyte of
// units, which are read without a 16-bit copy; and a text of 64 MiB.
std::vector<Text> texts() {
  return {
      {"''", ""},
      {"'plain text'", "plain text"},
      {"'a\\u0000b'", "a\0b"s},
      {"'\\u0000'", "\0"s},
      {"Array.from({length: 128}, (_, i) => String.fromCharCode(i)).join('')", allAscii()},
      {"'\\u00e9'", "\xC3\xA9"},
      {"'caf\\u00e9 \\u00ff'", "caf\xC3\xA9 \xC3\xBF"},
      {"'\\u00e9\\u0000x'", "\xC3\xA9\0x"s},
      {"'\\u20ac\\u0000'", "\xE2\x82\xAC\0"s},
      {"'\\u20ac'", "\xE2\x82\xAC"},
      {"'\\uD83D\\uDE00'", "\xF0\x9F\x98\x80"},
      {"'a\\u00e9\\uD83D\\uDE00z'", "a\xC3\xA9\xF0\x9F\x98\x80z"},
      {"'\\u00e9' + 'x'.repeat(300)", "\xC3\xA9" + repeated("x", 300)},
      {"'x'.repeat(255) + '\\u00e9'", repeated("x", 255) + "\xC3\xA9"},
      {"'x'.repeat(256) + '\\u00e9'", repeated("x", 256) + "\xC3\xA9"},
      {"'x'.repeat(256)", repeated("x", 256)},
      {"'x'.repeat(257)", repeated("x", 257)},
      {"'QUJD+/9z'.repeat(12000) + '=='", repeated("QUJD+/9z", 12000) + "=="},
      {"'QUJD'.repeat(30000) + '\\uD83D\\uDE00'", repeated("QUJD", 30000) + "\xF0\x9F\x98\x80"},
      {"'\\uD800'", fffd, "'\\uFFFD'"},
      {"'\\uDC00'", fffd, "'\\uFFFD'"},
      {"'\\uD800ab'", fffd + "ab", "'\\uFFFDab'"},
      {"'\\uDC00ab'", fffd + "ab", "'\\uFFFDab'"},
      {"'a\\uD800b'", "a" + fffd + "b", "'a\\uFFFDb'"},
      {"'a\\uDFFFb'", "a" + fffd + "b", "'a\\uFFFDb'"},
      {"'ab\\uDBFF'", "ab" + fffd, "'ab\\uFFFD'"},
      {"'ab\\uDC00'", "ab" + fffd, "'ab\\uFFFD'"},
      {"'\\u00e9\\uDC00\\u0000x'", "\xC3\xA9" + fffd + "\0x"s, "'\\u00e9\\uFFFD\\u0000x'"},
      {"'\\uDC00\\uD800'", fffd + fffd, "'\\uFFFD\\uFFFD'"},
      {"'x'.repeat(300) + '\\uD800' + 'y'", repeated("x", 300) + fffd + "y",
       "'x'.repeat(300) + '\\uFFFD' + 'y'"},
      {"'QUJD\\uD800ZZZ!'", "QUJD" + fffd + "ZZZ!", "'QUJD\\uFFFDZZZ!'"},
      {"'\\u00e9'.repeat(1 << 20) + 'x'", repeated("\xC3\xA9", 1 << 20) + "x"},
      {"'x'.repeat(1 << 20) + '\\u00e9'", repeated("x", 1 << 20) + "\xC3\xA9"},
      {"'x'.repeat(1 << 20) + '\\uD83D\\uDE00'", repeated("x", 1 << 20) + "\xF0\x9F\x98\x80"},
      {"'\\u00e9'.repeat(1 << 20) + '\\uD800x'", repeated("\xC3\xA9", 1 << 20) + fffd + "x",
       "'\\u00e9'.repeat(1 << 20) + '\\uFFFDx'"},
      {"'QUJD'.repeat(1 << 24)", repeated("QUJD", 1 << 24)},
  };
}

// Equal texts, or where they first differ (a 64 MiB text is not printed).
testing::AssertionResult sameText(const std::string& actual, const std::string& expected) {
  if (actual == expected) {
    return testing::AssertionSuccess();
  }
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  const auto at = static_cast<std::size_t>(a - actual.begin());
  return testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at byte "
         << at << ": " << testing::PrintToString(actual.substr(at, 16)) << " vs "
         << testing::PrintToString(expected.substr(at, 16));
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

// Every text both ways: from JavaScript to native code, from native code to
// JavaScript, and there and back again.
TEST_F(TextConversion, TextsCrossWholeBothWays) {
  for (const auto& text : texts()) {
    SCOPED_TRACE(text.expression);
    EXPECT_TRUE(sameText(toStdString(context(), evaluate(text.expression)), text.utf8));
    const JSValueRef made = makeString(context(), text.utf8);
    ASSERT_TRUE(JSValueIsString(context(), made));
    EXPECT_TRUE(JSValueIsStrictEqual(context(), made, evaluate(text.back)));
    EXPECT_TRUE(sameText(toStdString(context(), made), text.utf8));
  }
}

// Bytes that are not UTF-8 reach JavaScript as U+FFFD, one for each maximal
// ill-formed sequence, and the rest of the text with them.
TEST_F(TextConversion, IllFormedNativeTextsReachJavaScriptWithReplacements) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xFF", "'\\uFFFD'"},
      {"tcp://h\xC3/\0x"s, "'tcp://h\\uFFFD/\\u0000x'"},
      {"\xE0\x80\xA0z", "'\\uFFFD\\uFFFD\\uFFFDz'"},
      {"\xF0\x9F\x98", "'\\uFFFD'"},
      {repeated("x", 300) + "\x80", "'x'.repeat(300) + '\\uFFFD'"},
  };
  for (const auto& [utf8, expression] : cases) {
    SCOPED_TRACE(expression);
    EXPECT_TRUE(JSValueIsStrictEqual(context(), makeString(context(), utf8), evaluate(expression)));
  }
}

// A JavaScript string that has been 16-bit inside the engine, but holds
// ASCII only, still narrows byte for byte.
TEST_F(TextConversion, AsciiCutFromAWideStringNarrows) {
  EXPECT_EQ(toStdString(context(), evaluate("('\\u00e9' + 'abc').slice(1)")), "abc");
  EXPECT_EQ(toStdString(context(), evaluate("('\\u00e9' + 'QUJD'.repeat(5000)).slice(1)")),
            repeated("QUJD", 5000));
}

TEST_F(TextConversion, OtherValuesConvertAsStringDoes) {
  EXPECT_EQ(toStdString(context(), evaluate("42")), "42");
  EXPECT_EQ(toStdString(context(), evaluate("undefined")), "undefined");
  EXPECT_EQ(toStdString(context(), evaluate("({ toString() { return '\\u00e9'; } })")), "\xC3\xA9");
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
