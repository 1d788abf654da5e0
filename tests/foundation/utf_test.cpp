/*
 * Checks conversion between UTF-16 units and UTF-8 text in both directions, including what happens
 * to ill-formed input. Each test walks a table of inputs with their exact expected output, where
 * every ill-formed part shows up as U+FFFD. The UTF-8 table drives two functions at once, so
 * decoding and repairing must agree on how many replacements a bad sequence gets.
 */
#include "platform/foundation/utf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::foundation {
namespace {

using namespace std::string_literals;

const std::string fffd = "\xEF\xBF\xBD";

struct Utf16Case {
  std::vector<std::uint16_t> units;
  std::string utf8;
};

TEST(Utf8FromUtf16, EncodesEveryUnitAndReplacesLoneSurrogates) {
  // The s suffix keeps embedded zeros, where a plain literal would end at the first one. For the
  // pair 0xD83D 0xDE00, 0x3D * 0x400 + 0x200 + 0x10000 gives U+1F600, the four bytes F0 9F 98 80.
  const Utf16Case cases[] = {
      {{}, ""},
      {{'a', 0, 'b'}, "a\0b"s},
      {{0xE9, 0}, "\xC3\xA9\0"s},
      {{0x20AC}, "\xE2\x82\xAC"},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {{0xD800}, fffd},
      {{0xDC00}, fffd},
      {{0xD800, 'x'}, fffd + "x"},
      {{'a', 0xD800, 'b'}, "a" + fffd + "b"},
      {{'a', 0xDC00, 'b'}, "a" + fffd + "b"},
      {{'x', 0xDBFF}, "x" + fffd},
      {{'x', 0xDFFF}, "x" + fffd},
      {{0xDC00, 0xD800}, fffd + fffd},                        // a pair in the wrong order
      {{0xD800, 0xD83D, 0xDE00}, fffd + "\xF0\x9F\x98\x80"},  // high before a pair
  };
  for (const auto& [units, utf8] : cases) {
    SCOPED_TRACE(testing::PrintToString(utf8));
    EXPECT_EQ(utf8FromUtf16(units), utf8);
  }
}

// The units expected from decoding the text, and the same text with its ill-formed parts replaced.
struct Utf8Case {
  std::string text;
  std::vector<std::uint16_t> units;
  std::string wellFormed;
};

TEST(Utf16FromUtf8, DecodesEveryByteAndReplacesIllFormedSequences) {
  // F0 9F 98 is a valid start cut short by 'z', so it gives one replacement. In E0 80 A0 the
  // second byte can't follow E0, so each of the three bytes gets its own. F4 90 would pass
  // U+10FFFF and gives four.
  const Utf8Case cases[] = {
      {"", {}, ""},
      {"a\0b"s, {'a', 0, 'b'}, "a\0b"s},
      {"\xC3\xA9\0x"s, {0xE9, 0, 'x'}, "\xC3\xA9\0x"s},
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {"\xFF", {0xFFFD}, fffd},
      {"a\x80z", {'a', 0xFFFD, 'z'}, "a" + fffd + "z"},
      {"\xC3", {0xFFFD}, fffd},                                        // truncated at the end
      {"\xF0\x9F\x98z", {0xFFFD, 'z'}, fffd + "z"},                    // one maximal subpart
      {"\xE0\x80\xA0", {0xFFFD, 0xFFFD, 0xFFFD}, fffd + fffd + fffd},  // overlong
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}, fffd + fffd + fffd},  // encoded surrogate
      {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}, fffd + fffd + fffd + fffd},
  };
  for (const auto& [text, units, wellFormed] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(utf16FromUtf8(text), units);
    EXPECT_EQ(wellFormedUtf8(text), wellFormed);
  }
}

}  // namespace
}  // namespace platform::foundation
