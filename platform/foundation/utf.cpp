/*
 * Converts between UTF-8 and UTF-16 and repairs UTF-8, one code point at a time. Ill-formed input
 * is replaced while reading, so the writing side meets valid code points and can use ICU's
 * unchecked macros.
 */
#include "platform/foundation/utf.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace platform::foundation {
namespace {

constexpr UChar32 replacement = 0xFFFD;

// ICU's U8_NEXT reads one maximal ill-formed subsequence at a time and gives
// a negative code point for it.
template <typename Each>
void forEachCodePoint(std::string_view text, Each each) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t index = 0; index < size;) {
    UChar32 c;
    U8_NEXT(bytes, index, size, c);
    each(c < 0 ? replacement : c);
  }
}

void appendUtf8(std::string& text, UChar32 c) {
  char bytes[U8_MAX_LENGTH];
  std::size_t length = 0;
  // Checks neither the value nor the room left, so c must be a valid code point that is no
  // surrogate.
  U8_APPEND_UNSAFE(bytes, length, c);
  text.append(bytes, length);
}

}  // namespace

std::string utf8FromUtf16(std::span<const std::uint16_t> units) {
  std::string text;
  text.reserve(units.size());
  for (std::size_t index = 0; index < units.size();) {
    UChar32 c;
    U16_NEXT(units.data(), index, units.size(), c);
    // U16_NEXT joins a lead with the trail after it, so a surrogate that comes out here is
    // unpaired.
    appendUtf8(text, U_IS_SURROGATE(c) ? replacement : c);
  }
  return text;
}

std::vector<std::uint16_t> utf16FromUtf8(std::string_view text) {
  std::vector<std::uint16_t> units;
  // Enough for the whole result: no sequence yields more units than it has bytes.
  units.reserve(text.size());
  forEachCodePoint(text, [&units](UChar32 c) {
    if (U_IS_BMP(c)) {
      units.push_back(static_cast<std::uint16_t>(c));
    } else {
      // Beyond U+FFFF a pair is needed: U+1F600 becomes D83D DE00.
      units.push_back(U16_LEAD(c));
      units.push_back(U16_TRAIL(c));
    }
  });
  return units;
}

std::string wellFormedUtf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  forEachCodePoint(text, [&result](UChar32 c) { appendUtf8(result, c); });
  return result;
}

}  // namespace platform::foundation
