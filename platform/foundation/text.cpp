#include "platform/foundation/text.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace platform::foundation {
namespace {

bool isWhitespace(UChar32 c) {
  return c == U'\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR);
}

// Closes an ICU break iterator or text when it goes out of scope.
struct BreakIteratorCloser {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
struct TextCloser {
  void operator()(UText* text) const { utext_close(text); }
};

// ICU reports boundaries as 32-bit offsets, so a cluster is looked for in at
// most this many bytes at the start (or end) of the text.
constexpr std::size_t maxWindow = INT32_MAX;

enum class End { first, last };

// The grapheme cluster at one end of `window` (UTF-8; ill-formed sequences
// count as U+FFFD there and so never join a neighbour).
std::string_view clusterAt(std::string_view window, End end) {
  if (window.empty()) return window;

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, TextCloser> text(
      utext_openUTF8(nullptr, window.data(), static_cast<std::int64_t>(window.size()), &status));
  std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator(
      ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
  if (U_SUCCESS(status)) ubrk_setUText(iterator.get(), text.get(), &status);
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("ICU character break iterator: ") + u_errorName(status));
  }

  // Kept inside the window whatever ICU answers (UBRK_DONE is -1).
  const auto offset = [&](std::int32_t boundary) {
    return boundary < 0 ? std::size_t{0} : std::min<std::size_t>(boundary, window.size());
  };
  if (end == End::first) {
    ubrk_first(iterator.get());
    return window.substr(0, offset(ubrk_next(iterator.get())));
  }
  ubrk_last(iterator.get());
  const std::size_t start = offset(ubrk_previous(iterator.get()));
  return window.substr(start);
}

}  // namespace

std::string trimmingWhitespace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();

  // One pass: `begin` is the first code point that is not whitespace, `end`
  // the end of the last one. An ill-formed sequence counts as not whitespace.
  std::size_t begin = size;
  std::size_t end = 0;
  for (std::size_t i = 0; i < size;) {
    const std::size_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, size, c);
    if (!isWhitespace(c)) {
      if (begin == size) begin = start;
      end = i;
    }
  }
  if (begin >= end) return {};
  return std::string(text.substr(begin, end - begin));
}

std::string_view firstCharacter(std::string_view text) {
  return clusterAt(text.substr(0, std::min(text.size(), maxWindow)), End::first);
}

std::string_view lastCharacter(std::string_view text) {
  const std::size_t window = std::min(text.size(), maxWindow);
  return clusterAt(text.substr(text.size() - window), End::last);
}

}  // namespace platform::foundation
