#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/soak/round_log.h"

namespace soak {

// Everything a finished round recorded, with the settlements as the host
// counted them, taken once nothing runs any more.
struct RoundSnapshot {
  std::vector<ConnectRecord> connects;
  std::vector<WriteRecord> writes;
  std::vector<std::size_t> connectSettlements;  // per connect, how often settled
  std::vector<std::size_t> writeSettlements;
  std::vector<std::optional<PromiseOutcome>> writeOutcomes;
  std::vector<SyncRecord> syncCalls;
  std::map<std::int64_t, IdHistory> histories;
  std::vector<RaceRecord> races;
  Stamp destroyStart = never;
  Stamp destroyEnd = never;
  Stamp sessionsDropped = never;
  std::int64_t acceptedConnects = 0;
  bool neverAcceptDropsConnects = true;
  // Every resolved connection was closed and its "onClose" awaited before
  // the module was destroyed.
  bool orderly = false;
};

RoundSnapshot takeSnapshot(RoundLog& log, const testing_support::TestHost& host,
                           bool neverAcceptDropsConnects, bool orderly);

struct CheckResult {
  std::vector<std::string> faults;
  std::uint64_t bytesChecked = 0;
  std::uint64_t events = 0;
};

// Promises, codes and ids.
void checkCalls(const RoundSnapshot& round, CheckResult& result);
// The connection limit, and the results of "ack" and "close".
void checkRegistry(const RoundSnapshot& round, CheckResult& result);
// Events per id and the bytes they carried.
void checkEvents(const RoundSnapshot& round, CheckResult& result);

// The earliest moment at which the connection with `id` may have left the
// registry, for a connection whose peer never ends it: its first close call,
// the destruction of the module or the dropping of the peers.
Stamp earliestLeave(const RoundSnapshot& round, std::int64_t id);

// Whether a resolved connection to a peer that never ends it stayed
// registered without any doubt until something ended it on purpose.
bool isSteady(const RoundSnapshot& round, const ConnectRecord& connect);

}  // namespace soak
