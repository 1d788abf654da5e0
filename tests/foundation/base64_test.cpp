#include "platform/foundation/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Straightforward bit-by-bit encoder, the oracle for the table-driven one.
std::string referenceEncode(const Bytes& bytes) {
  std::string text;
  unsigned bits = 0;
  int count = 0;
  for (const std::uint8_t byte : bytes) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      text += alphabet[(bits >> count) & 0x3F];
    }
  }
  if (count > 0) text += alphabet[(bits << (6 - count)) & 0x3F];
  while (text.size() % 4 != 0) text += '=';
  return text;
}

struct Vector {
  std::string_view bytes;
  std::string_view text;
};

TEST(Base64, KnownVectors) {
  const Vector vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : vectors) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base64Encode(bytesOf(bytes)), text);
    EXPECT_EQ(base64Decode(text), bytesOf(bytes));
  }
}

TEST(Base64, AllByteValuesRoundTrip) {
  Bytes bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  const std::string text = base64Encode(bytes);
  EXPECT_EQ(text, referenceEncode(bytes));
  EXPECT_EQ(base64Decode(text), bytes);
}

// Every length from 0 to 300 crosses the block loops and all tail shapes.
TEST(Base64, RandomBuffersOfEveryLengthRoundTrip) {
  std::mt19937 random(20240613);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t length = 0; length <= 300; ++length) {
    SCOPED_TRACE(length);
    Bytes bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random));
    const std::string text = base64Encode(bytes);
    ASSERT_EQ(text, referenceEncode(bytes));
    ASSERT_EQ(base64Decode(text), bytes);
  }
}

TEST(Base64, RejectsMalformedText) {
  const std::string_view rejected[] = {
      "Zm9v\nYmFy",    // line break inside
      "Zm9vYmFy\n",    // trailing line break
      "Zm9v\r\nYmFy",  // CR LF
      "Zm9v YmFy",     // space
      " Zm9vYmFy",     // leading space
      "Zm9v\tYmFy",    // tab
      "Zm9-",          // URL-safe minus
      "Zm9_",          // URL-safe underscore
      "Zg",            // missing padding
      "Zm8",           // missing padding
      "Zm9vY",         // length not a multiple of four
      "Zm9vYmFyZ",
      "Zg==Zg==",  // '=' in the middle
      "Zm=v",
      "=Zm9",
      "=",
      "==",
      "====",
      "Z===",
      "Zh==",  // non-zero pad bits
      "Zm9=",
      "Zm9vZh==",
      "Zm9vYmF=",
      "Zm\xC3\xA9",                  // non-ASCII bytes
      std::string_view("Zm9\0", 4),  // NUL byte
      std::string_view("Zm9vYmFy\0\0\0\0", 12),
  };
  for (const std::string_view text : rejected) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_EQ(base64Decode(text), std::nullopt);
  }
}

// One foreign byte anywhere (in the 8-character blocks, the single groups
// after them or the last group) makes the whole text invalid.
TEST(Base64, RejectsEveryByteOutsideTheAlphabetAtEveryPosition) {
  Bytes payload(30);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    payload[i] = static_cast<std::uint8_t>(i * 37);
  }
  const std::string valid = base64Encode(payload);
  ASSERT_TRUE(base64Decode(valid).has_value());
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    if (alphabet.find(c) != std::string_view::npos) continue;
    for (std::size_t position = 0; position < valid.size(); ++position) {
      // A final '=' may form valid padding; that case has its own test.
      if (c == '=' && position == valid.size() - 1) continue;
      std::string text = valid;
      text[position] = c;
      ASSERT_EQ(base64Decode(text), std::nullopt) << "byte " << value << " at " << position;
    }
  }
}

// The bits that padding drops must be zero: only the canonical text of a
// byte sequence is accepted.
TEST(Base64, AcceptsOnlyZeroPadBits) {
  for (std::size_t sextet = 0; sextet < 64; ++sextet) {
    const char c = alphabet[sextet];
    const std::string oneByte = std::string("Z") + c + "==";
    const std::string twoBytes = std::string("Zm") + c + "=";
    EXPECT_EQ(base64Decode(oneByte).has_value(), (sextet & 0x0F) == 0) << oneByte;
    EXPECT_EQ(base64Decode(twoBytes).has_value(), (sextet & 0x03) == 0) << twoBytes;
    EXPECT_EQ(base64Decode("Zm9v" + oneByte).has_value(), (sextet & 0x0F) == 0);
  }
}

}  // namespace
}  // namespace platform::foundation
