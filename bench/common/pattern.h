#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// Reproducible bytes that look random, so that the data on the wire has no
// structure a codec or the kernel could take a shortcut on.
inline std::vector<std::uint8_t> patternBytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

}  // namespace bench
