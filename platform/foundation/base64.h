#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64Encode(std::span<const std::uint8_t> bytes);

// Strict decoding: padding is required, the length must be a multiple of four
// and no character outside the alphabet is accepted (no spaces, no line
// breaks, no URL-safe alphabet). The empty text decodes to no bytes.
// Returns nullopt for text that is not base64.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace platform::foundation
