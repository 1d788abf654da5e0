/*
 * Converts between base64 text and bytes and grades how strictly a text keeps to the format.
 * readBase64 does all the decoding; decodeBase64 lets only its canonical grade through, which is
 * also the form encodeBase64 writes.
 */
#include "tests/soak/oracles/base64_oracle.h"

#include <algorithm>

namespace soak::oracle {

namespace {

// The value of a character of the standard alphabet, or -1.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

Base64Reading readBase64(std::string_view text) {
  Base64Reading reading;
  // An early return leaves the form at invalid, though bytes may already hold a decoded part.
  // Empty text passes and ends as canonical with no bytes.
  if (text.size() % 4 != 0) return reading;
  std::size_t padding = 0;
  // Text that gets here has at least four characters, so size() - 2 is in range.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t dataChars = text.size() - padding;
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (std::size_t i = 0; i < dataChars; ++i) {
    const int value = sextet(text[i]);
    if (value < 0) return reading;  // also a "=" before the end
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      reading.bytes.push_back(static_cast<std::uint8_t>(bits >> bitCount));
      // Keeps only the bits not yet output. "TQ==" gives 19 and 16, so bits is 1232: byte 77 and
      // remainder 0. "TR==" gives the same byte but remainder 1, a non-zero pad bit.
      bits &= (1u << bitCount) - 1;
    }
  }
  // What is left over are the pad bits of the last group.
  reading.form = bits == 0 ? Base64Form::canonical : Base64Form::nonZeroPadBits;
  return reading;
}

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
  Base64Reading reading = readBase64(text);
  if (reading.form != Base64Form::canonical) return std::nullopt;
  // A member of a local is not moved implicitly; without the move the vector would be copied.
  return std::move(reading.bytes);
}

std::string encodeBase64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    // Missing bytes count as zero, which makes the pad bits zero. `count` bytes fill count + 1
    // characters: the single byte 77 becomes "TQ" and two "=".
    for (std::size_t j = 0; j < 3; ++j) group = (group << 8) | (j < count ? bytes[i + j] : 0);
    for (std::size_t j = 0; j < 4; ++j) {
      text.push_back(j <= count ? alphabet[(group >> (18 - 6 * j)) & 0x3F] : '=');
    }
  }
  return text;
}

}  // namespace soak::oracle
