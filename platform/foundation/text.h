#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::foundation {

// `text` (UTF-8) without the whitespace set at either end: the Unicode space
// separators (general category Zs) and the character tabulation U+0009. Line
// breaks (LF, CR, VT, FF, U+0085, U+2028, U+2029) are kept. Invalid UTF-8 is
// not whitespace.
std::string trimmingWhitespace(std::string_view text);

// The first and the last user-perceived character (extended grapheme
// cluster) of UTF-8 `text`, as views into it; empty for empty text.
std::string_view firstCharacter(std::string_view text);
std::string_view lastCharacter(std::string_view text);

}  // namespace platform::foundation
