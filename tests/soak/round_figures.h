#pragma once

#include <cstdint>
#include <string>

namespace soak {

// What a round did and checked; the test adds them up and prints them.
struct RoundFigures {
  std::uint64_t rounds = 0;
  std::uint64_t connects = 0;  // calls of "connect"
  std::uint64_t accepted = 0;  // of those, past the checks and the limit
  std::uint64_t resolved = 0;
  std::uint64_t connectFailures = 0;  // ERR_SOCKET_CONNECT
  std::uint64_t limitRefusals = 0;
  std::uint64_t writes = 0;
  std::uint64_t bytesWritten = 0;  // to echo peers, which send them back
  std::uint64_t bytesChecked = 0;  // bytes read and compared with what the peer sent
  std::uint64_t events = 0;
  std::uint64_t peerAccepts = 0;  // connections the loopback peers accepted
  // Faults injected.
  std::uint64_t refusedConnects = 0;
  std::uint64_t neverAcceptedConnects = 0;
  std::uint64_t tinyTimeouts = 0;
  std::uint64_t halfCloses = 0;  // set from the servers' counters
  std::uint64_t resets = 0;
  std::uint64_t endsUnread = 0;
  std::uint64_t closesAtRandom = 0;  // by a worker, by the event listener, or of a guessed id
  std::uint64_t badInputs = 0;       // refused arguments and text that is not base64
  std::uint64_t racesForLastPlace = 0;
  std::uint64_t destroyedInFlight = 0;

  RoundFigures& operator+=(const RoundFigures& other);
  std::string describe() const;
};

}  // namespace soak
