#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reference readings of what the bundle sends and receives, written apart
// from the code under test so that the tests can compare against them.
namespace soak::oracle {

enum class Base64Form {
  canonical,       // standard alphabet, "=" padding, zero pad bits
  nonZeroPadBits,  // canonical but for pad bits that are not zero
  invalid,
};

struct Base64Reading {
  Base64Form form = Base64Form::invalid;
  std::vector<std::uint8_t> bytes;  // the decoded bytes unless invalid
};

Base64Reading readBase64(std::string_view text);

// The bytes of canonical base64 text; nullopt for anything else.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

// The canonical base64 text of `bytes`.
std::string encodeBase64(const std::vector<std::uint8_t>& bytes);

}  // namespace soak::oracle
