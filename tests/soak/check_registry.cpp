// Checks of the registry: at most 64 connections at once, races for the
// last places won by exactly as many connects as there were places, and
// "ack" and "close" finding exactly the registered ids.

#include <algorithm>
#include <map>

#include "tests/soak/check_support.h"

namespace soak {

namespace {

using namespace checks;

// What the limit and the sync checks ask of every connect, worked out once.
struct RoundIndex {
  explicit RoundIndex(const RoundSnapshot& round) {
    for (std::size_t i = 0; i < round.connects.size(); ++i) {
      const ConnectRecord& connect = round.connects[i];
      steady.push_back(isSteady(round, connect));
      leave.push_back(connect.id ? earliestLeave(round, *connect.id) : never);
      ends.push_back(reportedEnd(round, connect));
      if (connect.id) byId[*connect.id] = i;
    }
    for (const SyncRecord& call : round.syncCalls) {
      if (call.kind == SyncRecord::Kind::close) closeStarts[call.id].push_back(call.callStart);
    }
  }

  std::vector<bool> steady;
  std::vector<Stamp> leave;
  std::vector<Stamp> ends;
  std::map<std::int64_t, std::size_t> byId;
  std::map<std::int64_t, std::vector<Stamp>> closeStarts;
};

void checkLimit(const RoundSnapshot& round, const RoundIndex& index,
                std::vector<std::string>& faults) {
  const auto& connects = round.connects;
  for (std::size_t i = 0; i < connects.size(); ++i) {
    const ConnectRecord& connect = connects[i];
    if (!connect.call) continue;
    // A limit refusal: 64 connections registered, each begun before the
    // refusal and not yet reported ended.
    if (isRejection(connect.outcome, "ERR_SOCKET_LIMIT", limitMessage)) {
      std::size_t possible = 0;
      for (std::size_t j = 0; j < connects.size(); ++j) {
        if (j != i && isAccepted(connects[j]) && connects[j].callStart < connect.callReturn &&
            index.ends[j] > connect.callStart) {
          ++possible;
        }
      }
      if (possible < maxSockets) {
        faults.push_back(describe(connect) + " refused by the limit with at most " +
                         std::to_string(possible) + " connections registered");
      }
    }
    if (!isAccepted(connect)) continue;
    // An accepted connect: fewer than 64 registered, counting only those that
    // certainly were throughout its call.
    std::size_t certain = 0;
    for (std::size_t j = 0; j < connects.size(); ++j) {
      if (j != i && index.steady[j] && connects[j].callReturn < connect.callStart &&
          index.leave[j] > connect.callReturn) {
        ++certain;
      }
    }
    if (certain >= maxSockets) {
      faults.push_back(describe(connect) + " accepted with " + std::to_string(certain) +
                       " connections registered");
    }
  }
}

void checkRaces(const RoundSnapshot& round, const RoundIndex& index,
                std::vector<std::string>& faults) {
  for (const RaceRecord& race : round.races) {
    const bool holdersSteady =
        std::all_of(race.holders.begin(), race.holders.end(), [&](std::int64_t id) {
          const auto found = index.byId.find(id);
          return found != index.byId.end() && index.steady[found->second] &&
                 index.leave[found->second] > race.end;
        });
    if (!holdersSteady) continue;
    const auto winners = std::count_if(race.racers.begin(), race.racers.end(), [&](std::size_t i) {
      return isAccepted(round.connects[i]);
    });
    const std::size_t expected = std::min(race.freePlaces, race.racers.size());
    if (static_cast<std::size_t>(winners) != expected) {
      faults.push_back(std::to_string(race.racers.size()) + " connects raced for " +
                       std::to_string(race.freePlaces) + " free places and " +
                       std::to_string(winners) + " were accepted");
    }
  }
}

// Whether `call.id` was registered for the whole of `call`: a steady
// connection that no other close, nor the end of the round, could have
// removed by the time the call returned.
bool registeredThroughout(const RoundSnapshot& round, const RoundIndex& index,
                          const SyncRecord& call) {
  const auto found = index.byId.find(call.id);
  if (found == index.byId.end() || !index.steady[found->second] ||
      round.connects[found->second].callReturn > call.callStart) {
    return false;
  }
  if (std::min(round.destroyStart, round.sessionsDropped) < call.callReturn) return false;
  const auto closes = index.closeStarts.find(call.id);
  if (closes == index.closeStarts.end()) return true;
  const bool isClose = call.kind == SyncRecord::Kind::close;
  return std::none_of(closes->second.begin(), closes->second.end(), [&](Stamp start) {
    return !(isClose && start == call.callStart) && start < call.callReturn;
  });
}

// Whether the end of `id` had been reported before `stamp`.
bool reportedEndedBefore(const RoundSnapshot& round, std::int64_t id, Stamp stamp) {
  const auto found = round.histories.find(id);
  if (found == round.histories.end()) return false;
  return std::any_of(
      found->second.events.begin(), found->second.events.end(),
      [&](const EventRecord& event) { return event.name == "onClose" && event.stamp < stamp; });
}

void checkSyncCalls(const RoundSnapshot& round, const RoundIndex& index,
                    std::vector<std::string>& faults) {
  for (const SyncRecord& call : round.syncCalls) {
    const std::string what = std::string(call.kind == SyncRecord::Kind::ack ? "ack" : "close") +
                             "(" + std::to_string(call.id) + ")";
    if (!call.present) {
      if (call.callReturn < round.destroyStart)
        faults.push_back(what + " refused while the module lived");
      continue;
    }
    if (call.callStart > round.destroyEnd) {
      faults.push_back(what + " answered after the module was destroyed");
    } else if (call.id < 1 || call.id > round.acceptedConnects) {
      if (*call.present) faults.push_back(what + " found an id never given out");
    } else if (reportedEndedBefore(round, call.id, call.callStart)) {
      if (*call.present) faults.push_back(what + " found a connection after its onClose");
    } else if (!*call.present && registeredThroughout(round, index, call)) {
      faults.push_back(what + " missed a registered connection");
    }
  }
}

}  // namespace

void checkRegistry(const RoundSnapshot& round, CheckResult& result) {
  const RoundIndex index(round);
  checkLimit(round, index, result.faults);
  checkRaces(round, index, result.faults);
  checkSyncCalls(round, index, result.faults);
}

}  // namespace soak
