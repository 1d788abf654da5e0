/*
 * Adds up the counters of soak rounds and turns the total into a printable report. Each round's
 * figures are merged into a running sum with `+=`, and `describe` then renders that sum as text,
 * one counter to a line. Both functions name the counters by hand, so a new one has to be added to
 * each of them or it is lost from the sum or the report.
 */
#include "tests/soak/round_figures.h"

namespace soak {

RoundFigures& RoundFigures::operator+=(const RoundFigures& other) {
  rounds += other.rounds;
  connects += other.connects;
  accepted += other.accepted;
  resolved += other.resolved;
  connectFailures += other.connectFailures;
  limitRefusals += other.limitRefusals;
  writes += other.writes;
  bytesWritten += other.bytesWritten;
  bytesChecked += other.bytesChecked;
  events += other.events;
  peerAccepts += other.peerAccepts;
  refusedConnects += other.refusedConnects;
  neverAcceptedConnects += other.neverAcceptedConnects;
  tinyTimeouts += other.tinyTimeouts;
  halfCloses += other.halfCloses;
  resets += other.resets;
  endsUnread += other.endsUnread;
  closesAtRandom += other.closesAtRandom;
  badInputs += other.badInputs;
  racesForLastPlace += other.racesForLastPlace;
  destroyedInFlight += other.destroyedInFlight;
  return *this;
}

std::string RoundFigures::describe() const {
  // The name is indented by two spaces, and names that start with two more are nested under the
  // "faults injected" heading: `line("  resets", 3)` gives four spaces, then "resets: 3".
  const auto line = [](const char* name, std::uint64_t value) {
    return std::string("  ") + name + ": " + std::to_string(value) + "\n";
  };
  return line("rounds", rounds) + line("connects", connects) + line("accepted", accepted) +
         line("resolved", resolved) + line("connect failures", connectFailures) +
         line("limit refusals", limitRefusals) + line("writes", writes) +
         line("bytes written", bytesWritten) + line("bytes checked", bytesChecked) +
         line("events", events) + line("peer accepts", peerAccepts) + "  faults injected:\n" +
         line("  refused connects", refusedConnects) +
         line("  never accepted connects", neverAcceptedConnects) +
         line("  tiny timeouts", tinyTimeouts) + line("  half-way closes", halfCloses) +
         line("  resets", resets) +
         line("  peers that ended their side and read nothing", endsUnread) +
         line("  closes at random moments", closesAtRandom) + line("  bad inputs", badInputs) +
         line("  races for the last place", racesForLastPlace) +
         line("  modules destroyed in flight", destroyedInFlight);
}

}  // namespace soak
