#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// Conversions between UTF-8 and UTF-16 that never fail: what cannot be
// converted becomes U+FFFD, as the WHATWG encoding standard's encoder and
// decoder do. Both take the whole text, embedded NULs included.

// Each lone surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::span<const std::uint16_t> units);

// Each maximal ill-formed subsequence becomes one U+FFFD.
std::vector<std::uint16_t> utf16FromUtf8(std::string_view text);

// `text` with each maximal ill-formed subsequence replaced by U+FFFD; the
// text itself when it is well-formed.
std::string wellFormedUtf8(std::string_view text);

}  // namespace platform::foundation
