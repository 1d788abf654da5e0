#include "platform/foundation/base64.h"

#include <array>
#include <bit>
#include <cstring>

// Both directions are table driven: encoding turns each 12-bit half of a
// 3-byte group into two characters with one lookup, decoding turns each
// character into its bits already placed at their position in the output.
// The main loops move 6 bytes / 8 characters per step with 64-bit loads and
// stores, and assume that the first byte of a stored word lands at the lowest
// address.
static_assert(std::endian::native == std::endian::little,
              "the 64-bit stores below assume a little-endian machine");

namespace platform::foundation {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two characters for every 12-bit value, the first one in the low byte.
constexpr std::array<std::uint16_t, 4096> makePairTable() {
  std::array<std::uint16_t, 4096> table{};
  for (unsigned value = 0; value < 4096; ++value) {
    const auto first = static_cast<unsigned char>(alphabet[value >> 6]);
    const auto second = static_cast<unsigned char>(alphabet[value & 0x3F]);
    table[value] = static_cast<std::uint16_t>(first | (second << 8));
  }
  return table;
}
constexpr auto pairTable = makePairTable();

// For the character at `position` (0-3) of a group, the bits it contributes
// to the group's three bytes, laid out as a little-endian word: byte 0 is the
// first output byte. Characters outside the alphabet (including '=') map to
// invalidBits, which lives in byte 3 where no valid character puts a bit, so the
// OR of many lookups tells at once whether any of them was invalid.
constexpr std::uint32_t invalidBits = 0xFF000000;

constexpr std::uint32_t placeSextet(unsigned sextet, int position) {
  switch (position) {
    case 0:
      return sextet << 2;
    case 1:
      return (sextet >> 4) | ((sextet & 0x0F) << 12);
    case 2:
      return ((sextet >> 2) << 8) | ((sextet & 0x03) << 22);
    default:
      return sextet << 16;
  }
}

using DecodeTable = std::array<std::uint32_t, 256>;

constexpr DecodeTable makeDecodeTable(int position) {
  DecodeTable table{};
  table.fill(invalidBits);
  for (unsigned sextet = 0; sextet < 64; ++sextet) {
    table[static_cast<unsigned char>(alphabet[sextet])] = placeSextet(sextet, position);
  }
  return table;
}
constexpr std::array<DecodeTable, 4> decodeTables = {makeDecodeTable(0), makeDecodeTable(1),
                                                     makeDecodeTable(2), makeDecodeTable(3)};

std::uint64_t load64(const void* source) {
  std::uint64_t word;
  std::memcpy(&word, source, sizeof word);
  return word;
}

// The 8 bytes at `source` with the first one in the top bits.
std::uint64_t loadBigEndian64(const void* source) { return __builtin_bswap64(load64(source)); }

void store64(void* target, std::uint64_t word) { std::memcpy(target, &word, sizeof word); }

// Four characters for the 24 bits of `group` (first byte in bits 16-23).
void encodeGroup(std::uint32_t group, char* out) {
  const std::uint16_t high = pairTable[group >> 12];
  const std::uint16_t low = pairTable[group & 0xFFF];
  std::memcpy(out, &high, 2);
  std::memcpy(out + 2, &low, 2);
}

// The three bytes of a group (little-endian, bytes 0-2) or invalidBits bits.
std::uint32_t decodeGroup(const unsigned char* in) {
  return decodeTables[0][in[0]] | decodeTables[1][in[1]] | decodeTables[2][in[2]] |
         decodeTables[3][in[3]];
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  const std::size_t size = bytes.size();
  // resize() zero-fills before the loop overwrites everything; a way to skip
  // that (resize_and_overwrite) only exists from C++23 on.
  std::string text((size + 2) / 3 * 4, '\0');
  const std::uint8_t* in = bytes.data();
  char* out = text.data();

  std::size_t i = 0;
  // 8 bytes are loaded, the first 6 are encoded.
  for (; i + 8 <= size; i += 6, out += 8) {
    const std::uint64_t word = loadBigEndian64(in + i);
    const std::uint64_t chars = std::uint64_t{pairTable[(word >> 52) & 0xFFF]} |
                                std::uint64_t{pairTable[(word >> 40) & 0xFFF]} << 16 |
                                std::uint64_t{pairTable[(word >> 28) & 0xFFF]} << 32 |
                                std::uint64_t{pairTable[(word >> 16) & 0xFFF]} << 48;
    store64(out, chars);
  }
  for (; i + 3 <= size; i += 3, out += 4) {
    encodeGroup(std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2], out);
  }

  const std::size_t rest = size - i;
  if (rest != 0) {
    std::uint32_t group = std::uint32_t{in[i]} << 16;
    if (rest == 2) group |= std::uint32_t{in[i + 1]} << 8;
    encodeGroup(group, out);
    out[3] = '=';
    if (rest == 1) out[2] = '=';
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  const std::size_t size = text.size();
  if (size % 4 != 0) return std::nullopt;
  if (size == 0) return std::vector<std::uint8_t>{};

  const std::size_t padding = text[size - 1] != '=' ? 0 : text[size - 2] != '=' ? 1 : 2;
  std::vector<std::uint8_t> bytes(size / 4 * 3 - padding);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* out = bytes.data();

  // Every group but the last has no padding. The 8-character steps stop one
  // group early so that their 8-byte store (6 bytes used) stays inside the
  // output even when the last group decodes to a single byte.
  const std::size_t body = size - 4;
  std::size_t i = 0;
  for (; i + 12 <= body; i += 8, out += 6) {
    const std::uint32_t first = decodeGroup(in + i);
    const std::uint32_t second = decodeGroup(in + i + 4);
    if ((first | second) & invalidBits) return std::nullopt;
    store64(out, std::uint64_t{first} | std::uint64_t{second} << 24);
  }
  for (; i < body; i += 4, out += 3) {
    const std::uint32_t group = decodeGroup(in + i);
    if (group & invalidBits) return std::nullopt;
    std::memcpy(out, &group, 3);
  }

  // The last group: padding stands for zero bits. Only the canonical
  // encoding is accepted, so the bits that padding drops must be zero too
  // ("Zh==" is rejected although a lenient decoder would read it as "f").
  unsigned char last[4];
  std::memcpy(last, in + body, 4);
  if (padding >= 1) last[3] = 'A';
  if (padding == 2) last[2] = 'A';
  const std::uint32_t group = decodeGroup(last);
  if (group & invalidBits) return std::nullopt;
  const std::uint32_t kept = 3 - static_cast<std::uint32_t>(padding);
  if (group >> (8 * kept) != 0) return std::nullopt;
  std::memcpy(out, &group, kept);
  return bytes;
}

}  // namespace platform::foundation
