#pragma once

#include <array>
#include <string_view>

namespace soak {

// How the loopback peer of a connection behaves; each has a port of its own.
enum class Behaviour {
  echo,         // sends back everything it reads
  stream,       // sends the requested sequence, then ends its side cleanly
  stall,        // accepts, then reads and sends nothing
  halfClose,    // sends the requested sequence, then closes at once
  reset,        // sends the requested sequence, then aborts with a reset
  endUnread,    // ends its side at once, then never reads
  refuse,       // no listener: the connect is refused
  neverAccept,  // a full accept queue: the connect never completes
};

inline constexpr std::array allBehaviours = {
    Behaviour::echo,  Behaviour::stream,    Behaviour::stall,  Behaviour::halfClose,
    Behaviour::reset, Behaviour::endUnread, Behaviour::refuse, Behaviour::neverAccept};

std::string_view nameOf(Behaviour behaviour);

// The peers that answer a StreamRequest with a ByteSequence.
inline bool sendsSequence(Behaviour behaviour) {
  return behaviour == Behaviour::stream || behaviour == Behaviour::halfClose ||
         behaviour == Behaviour::reset;
}

// The peers that never end a connection by themselves while the round runs.
inline bool keepsConnectionOpen(Behaviour behaviour) {
  return behaviour == Behaviour::echo || behaviour == Behaviour::stall;
}

}  // namespace soak
