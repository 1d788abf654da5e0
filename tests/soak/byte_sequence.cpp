/*
 * Generates the reproducible bytes that peers send and checkers expect, and packs the request for
 * them into 16 bytes. Words are drawn as needed and handed out lowest byte first. The request uses
 * the same byte order in both directions, whatever the host's own order is.
 */
#include "tests/soak/byte_sequence.h"

namespace soak {

std::uint64_t ByteSequence::nextWord() {
  // splitmix64: every seed gives a distinct, well-mixed sequence.
  state_ += 0x9e3779b97f4a7c15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

Bytes ByteSequence::next(std::size_t count) {
  Bytes bytes;
  bytes.reserve(count);
  while (bytes.size() < count) {
    // What is left of a word stays for the next call, so next(3) followed by next(5) gives the
    // same bytes as next(8).
    if (bytesLeftInWord_ == 0) {
      word_ = nextWord();
      bytesLeftInWord_ = 8;
    }
    bytes.push_back(static_cast<std::uint8_t>(word_));
    word_ >>= 8;
    --bytesLeftInWord_;
  }
  return bytes;
}

Bytes sequencePrefix(std::uint64_t seed, std::size_t count) {
  return ByteSequence(seed).next(count);
}

namespace {

void putWord(std::uint8_t* out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t getWord(const std::uint8_t* in) {
  std::uint64_t value = 0;
  // Widened before the shift, since a byte promoted to int could not be shifted by up to 56 bits.
  for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace

std::array<std::uint8_t, StreamRequest::size> StreamRequest::encode() const {
  std::array<std::uint8_t, size> bytes{};
  putWord(bytes.data(), seed);
  putWord(bytes.data() + 8, length);
  return bytes;
}

StreamRequest StreamRequest::decode(const std::array<std::uint8_t, size>& bytes) {
  return StreamRequest{getWord(bytes.data()), getWord(bytes.data() + 8)};
}

}  // namespace soak
