#pragma once

#include <cstddef>
#include <string_view>

namespace bench {

// The number of bytes that a base64 text stands for, from its length and
// padding alone, so that a consumer can count a chunk without decoding it.
inline std::size_t decodedLength(std::string_view text) {
  if (text.size() < 4) return 0;
  const std::size_t padding = text.back() != '=' ? 0 : text[text.size() - 2] != '=' ? 1 : 2;
  return text.size() / 4 * 3 - padding;
}

}  // namespace bench
