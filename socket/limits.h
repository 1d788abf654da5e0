#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvane::socket {

// At most this many connections are registered at once, connecting ones
// included.
inline constexpr std::size_t maxSockets = 64;

// Reading pauses while more received bytes than this are unacknowledged.
inline constexpr std::int64_t maxUnackedBytes = 262'144;

// The most bytes one read asks for; every read asks for at least one.
inline constexpr std::size_t maxReadLength = 65'536;

}  // namespace quorvane::socket
