#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace soak {

using Bytes = std::vector<std::uint8_t>;

// The bytes that the sending servers produce: a pseudo-random sequence that
// only depends on its seed, so that a checker can tell a lost, doubled or
// reordered byte from the right one.
class ByteSequence {
 public:
  explicit ByteSequence(std::uint64_t seed) : state_(seed) {}

  // The next `count` bytes of the sequence.
  Bytes next(std::size_t count);

 private:
  std::uint64_t nextWord();

  std::uint64_t state_;
  std::uint64_t word_ = 0;
  unsigned bytesLeftInWord_ = 0;
};

// The first `count` bytes of the sequence for `seed`.
Bytes sequencePrefix(std::uint64_t seed, std::size_t count);

// What a client asks a sending server for: the seed of the sequence and how
// many of its bytes to send. It is the first thing the client writes.
struct StreamRequest {
  static constexpr std::size_t size = 16;

  std::uint64_t seed = 0;
  std::uint64_t length = 0;

  std::array<std::uint8_t, size> encode() const;
  static StreamRequest decode(const std::array<std::uint8_t, size>& bytes);
};

}  // namespace soak
