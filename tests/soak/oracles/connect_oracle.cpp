#include "tests/soak/oracles/connect_oracle.h"

#include <algorithm>
#include <array>

namespace soak::oracle {

namespace {

// General category Zs, plus the character tabulation.
constexpr std::array<char32_t, 18> trimmedCharacters = {
    0x0009, 0x0020, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
    0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x202F, 0x205F, 0x3000};

// Decodes the well-formed UTF-8 sequence at the start of `text`: its code
// point and length, or nullopt for an ill-formed one (overlong, surrogate,
// beyond U+10FFFF, truncated or a stray continuation byte).
struct Decoded {
  char32_t codePoint;
  std::size_t length;
};

std::optional<Decoded> decodeOne(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t codePoint = 0;
  char32_t smallest = 0;
  if (lead < 0x80) return Decoded{lead, 1};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, codePoint = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, codePoint = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, codePoint = lead & 0x07, smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  if (codePoint < smallest || codePoint > 0x10FFFF) return std::nullopt;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return std::nullopt;
  return Decoded{codePoint, length};
}

}  // namespace

bool isOnlyTrimmedSpace(std::string_view text) {
  while (!text.empty()) {
    const auto decoded = decodeOne(text);
    if (!decoded) return false;
    if (std::find(trimmedCharacters.begin(), trimmedCharacters.end(), decoded->codePoint) ==
        trimmedCharacters.end()) {
      return false;
    }
    text.remove_prefix(decoded->length);
  }
  return true;
}

std::string decimal(std::int64_t value) {
  // Works in unsigned arithmetic, so that the most negative value needs no
  // negation of its own.
  std::uint64_t magnitude =
      value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  return value < 0 ? "-" + digits : digits;
}

std::optional<std::string> connectRefusal(std::string_view host, std::int64_t port,
                                          std::int64_t timeoutMs) {
  if (isOnlyTrimmedSpace(host)) return "connect: host is empty";
  if (port < 1 || port > 65535) return "connect: port " + decimal(port) + " is outside 1-65535";
  if (timeoutMs <= 0) return "connect: timeoutMs must be positive, got " + decimal(timeoutMs);
  return std::nullopt;
}

std::optional<std::string> connectFailure(std::string_view host) {
  if (host.find('\0') != std::string_view::npos) return "Host name contains a NUL character";
  return std::nullopt;
}

}  // namespace soak::oracle
