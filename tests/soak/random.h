#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>

#include "tests/soak/byte_sequence.h"

namespace soak {

// The soak test's source of chance; one per thread.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}

  std::uint64_t next() { return engine_(); }
  // Uniform in [low, high].
  std::int64_t between(std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(engine_);
  }
  std::size_t below(std::size_t count) {
    return static_cast<std::size_t>(between(0, static_cast<std::int64_t>(count) - 1));
  }
  // True with a chance of `percent` in a hundred.
  bool percent(int chance) { return between(1, 100) <= chance; }
  Bytes bytes(std::size_t count) { return sequencePrefix(next(), count); }

  template <class Container>
  const auto& pick(const Container& items) {
    return items[below(std::size(items))];
  }

 private:
  std::mt19937_64 engine_;
};

}  // namespace soak
