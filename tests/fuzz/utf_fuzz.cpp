// Any bytes taken as UTF-8, and any units taken as UTF-16, must convert
// without crashing or reading outside them. Replacing what is ill-formed must
// give well-formed UTF-8 that the other direction keeps as it is, and
// well-formed UTF-8 must pass unchanged.
#include "platform/foundation/utf.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using platform::foundation::utf16FromUtf8;
using platform::foundation::utf8FromUtf16;
using platform::foundation::wellFormedUtf8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string wellFormed = wellFormedUtf8(text);
  if (utf8FromUtf16(utf16FromUtf8(text)) != wellFormed) std::abort();
  if (wellFormedUtf8(wellFormed) != wellFormed) std::abort();

  // Each unit stays one unit (a lone surrogate becomes U+FFFD), so the
  // UTF-16 form of the result is as long as the units were.
  std::vector<std::uint16_t> units(size / 2);
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  const std::string encoded = utf8FromUtf16(units);
  if (wellFormedUtf8(encoded) != encoded) std::abort();
  if (utf16FromUtf8(encoded).size() != units.size()) std::abort();
  return 0;
}
