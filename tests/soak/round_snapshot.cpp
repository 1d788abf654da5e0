/*
 * Turns the log of a round into one plain RoundSnapshot and judges from it whether a connection
 * held until somebody ended it. takeSnapshot copies the log and adds what the host knows of each
 * call. earliestLeave and isSteady then read that copy alone, so they give the same answer however
 * often they are asked.
 */
#include "tests/soak/round_checks.h"

#include <algorithm>

namespace soak {

RoundSnapshot takeSnapshot(RoundLog& log, const testing_support::TestHost& host,
                           bool neverAcceptDropsConnects, bool orderly) {
  // Outcomes that no one looked at yet are noted first.
  const auto pending = log.connects();
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (pending[i].call && !pending[i].outcome) {
      if (const auto outcome = host.outcome(*pending[i].call)) log.noteConnectOutcome(i, *outcome);
    }
  }
  RoundSnapshot round;
  // Read again instead of reusing pending, so that the outcomes noted just above are in the copy.
  round.connects = log.connects();
  round.writes = log.writes();
  round.syncCalls = log.syncCalls();
  round.histories = log.histories();
  round.races = log.races();
  round.destroyStart = log.destroyStart();
  round.destroyEnd = log.destroyEnd();
  round.sessionsDropped = log.sessionsDropped();
  round.acceptedConnects = log.acceptedConnects();
  round.neverAcceptDropsConnects = neverAcceptDropsConnects;
  round.orderly = orderly;
  for (const ConnectRecord& connect : round.connects) {
    // Keeps index i the same connect in both vectors; one without a call gets 0 to hold its place.
    round.connectSettlements.push_back(connect.call ? host.settlementCount(*connect.call) : 0);
  }
  for (const WriteRecord& write : round.writes) {
    round.writeSettlements.push_back(write.call ? host.settlementCount(*write.call) : 0);
    round.writeOutcomes.push_back(write.call ? host.outcome(*write.call) : std::nullopt);
  }
  return round;
}

Stamp earliestLeave(const RoundSnapshot& round, std::int64_t id) {
  Stamp leave = std::min(round.destroyStart, round.sessionsDropped);
  const auto found = round.histories.find(id);
  if (found != round.histories.end()) leave = std::min(leave, found->second.firstCloseCall);
  return leave;
}

bool isSteady(const RoundSnapshot& round, const ConnectRecord& connect) {
  if (!connect.id || !keepsConnectionOpen(connect.behaviour)) return false;
  const auto found = round.histories.find(*connect.id);
  if (found == round.histories.end()) return true;
  // An error, or an end before anyone asked for one, would mean that the
  // network ended it on its own.
  const Stamp leave = earliestLeave(round, *connect.id);
  return std::none_of(
      found->second.events.begin(), found->second.events.end(), [&](const EventRecord& event) {
        // With a leave stamp of 40, an onClose at 39 counts against the connection and one at 40
        // does not; an onError counts at whatever stamp.
        return event.name == "onError" || (event.name == "onClose" && event.stamp < leave);
      });
}

}  // namespace soak
