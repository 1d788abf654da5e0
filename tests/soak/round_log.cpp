/*
 * Keeps the record of a round that many threads write to, guarded by one mutex and ordered by
 * stamps from an atomic counter. A call is logged in two halves, begun before it goes to the
 * module and ended after it returns. An accepted connect waits in `unresolved_` until its outcome
 * is seen, either reported by the driver or looked up when an event arrives, and a resolved one is
 * then tied to its id's history. Breaches noticed on the way are collected as fault texts. The
 * lookup runs with the mutex held, so it must not call back into the log.
 */
#include "tests/soak/round_log.h"

#include <algorithm>
#include <variant>

#include "tests/soak/oracles/base64_oracle.h"

namespace soak {

using platform::modules::Rejection;
using platform::modules::Resolution;

// A resolution, or a rejection with another code such as a failed connection attempt, is not a
// refusal: that connect had passed the checks.
bool isRefusal(const PromiseOutcome& outcome) {
  const auto* rejection = std::get_if<Rejection>(&outcome);
  return rejection != nullptr &&
         (rejection->code == "ERR_SOCKET_ARGS" || rejection->code == "ERR_SOCKET_LIMIT" ||
          rejection->code == platform::modules::invalidArgumentCode);
}

std::size_t RoundLog::beginConnect(Behaviour behaviour, std::string host, std::int64_t port,
                                   std::int64_t timeoutMs) {
  std::lock_guard lock(mutex_);
  ConnectRecord record;
  record.behaviour = behaviour;
  record.host = std::move(host);
  record.port = port;
  record.timeoutMs = timeoutMs;
  record.callStart = stamp();
  connects_.push_back(std::move(record));
  // The caller gets an index rather than a reference because the vector may reallocate as others
  // connect. Records are never removed, so the index stays valid.
  return connects_.size() - 1;
}

void RoundLog::endConnect(std::size_t index, CallId call,
                          const std::optional<PromiseOutcome>& immediate) {
  // Stamped under the lock, so that whoever stamps later also finds the
  // record in place.
  std::lock_guard lock(mutex_);
  const Stamp end = stamp();
  ConnectRecord& record = connects_[index];
  record.callReturn = end;
  record.call = call;
  // A refused connect is finished here: it never enters `unresolved_`, so no later lookup touches
  // it.
  if (immediate && isRefusal(*immediate)) {
    record.refusal = immediate;
    record.outcome = immediate;
    record.outcomeSeen = end;
    return;
  }
  // Also reached when the call has already settled in another way. That outcome is left for
  // `noteConnectOutcome` or the next event lookup to pick up.
  unresolved_.push_back(index);
}

std::optional<std::int64_t> RoundLog::noteConnectOutcome(std::size_t index,
                                                         const PromiseOutcome& outcome) {
  std::lock_guard lock(mutex_);
  const Stamp seen = stamp();
  ConnectRecord& record = connects_[index];
  // The first sighting wins, since an event may have noted the outcome before the driver does. A
  // later call changes nothing and just returns the known id.
  if (!record.outcome) {
    record.outcome = outcome;
    record.outcomeSeen = seen;
    std::erase(unresolved_, index);
    if (const auto* resolution = std::get_if<Resolution>(&outcome);
        resolution && resolution->value) {
      const std::int64_t id = *resolution->value;
      IdHistory& history = histories_[id];
      // On a duplicate the earlier connect keeps the history, and this record stays without an id.
      if (history.connect && *history.connect != index) {
        faults_.push_back("id " + std::to_string(id) + " was given to two connects");
      } else {
        history.connect = index;
        record.id = id;
      }
    }
  }
  return record.id;
}

std::optional<std::size_t> RoundLog::resolvedConnectLocked(std::int64_t id) {
  // Notes every connect that has settled by now, not only the one looked for,
  // so that the stamps of outcomes stay close to their settlements.
  const std::vector<std::size_t> candidates = unresolved_;
  std::optional<std::size_t> found;
  for (const std::size_t index : candidates) {
    // `call` always holds a value here, as `endConnect` sets it before it adds the index.
    const auto outcome = lookup_(*connects_[index].call);
    if (!outcome) continue;
    ConnectRecord& record = connects_[index];
    record.outcome = outcome;
    record.outcomeSeen = stamp();
    std::erase(unresolved_, index);
    const auto* resolution = std::get_if<Resolution>(&*outcome);
    // Rejected connects are settled too and leave the list, but they have no id to tie to a
    // history.
    if (!resolution || !resolution->value) continue;
    IdHistory& history = histories_[*resolution->value];
    if (history.connect && *history.connect != index) {
      faults_.push_back("id " + std::to_string(*resolution->value) + " was given to two connects");
      continue;
    }
    history.connect = index;
    record.id = resolution->value;
    if (*resolution->value == id) found = index;
  }
  return found;
}

std::size_t RoundLog::beginWrite(std::int64_t id, bool validText, const Bytes* ownBytes) {
  std::lock_guard lock(mutex_);
  const Stamp start = stamp();
  // Text that is not valid, or a write without `ownBytes`, adds nothing to the stream expected
  // back.
  if (ownBytes && validText) {
    Bytes& written = histories_[id].written;
    written.insert(written.end(), ownBytes->begin(), ownBytes->end());
  }
  writes_.push_back(WriteRecord{id, validText, start, never, std::nullopt});
  return writes_.size() - 1;
}

void RoundLog::endWrite(std::size_t index, CallId call) {
  std::lock_guard lock(mutex_);
  writes_[index].callReturn = stamp();
  writes_[index].call = call;
}

void RoundLog::noteRequest(std::int64_t id, StreamRequest request) {
  std::lock_guard lock(mutex_);
  histories_[id].request = request;
}

Stamp RoundLog::beginAck(std::int64_t id, std::int64_t bytes) {
  std::lock_guard lock(mutex_);
  IdHistory& history = histories_[id];
  // A negative count acknowledges nothing; the sum saturates.
  const std::int64_t counted = std::max<std::int64_t>(bytes, 0);
  // Compares with the room left instead of adding first, because signed overflow is undefined.
  // With 10 already counted and a request for the maximum, the room is the maximum minus 10, so
  // the sum is set to the maximum.
  history.ackedIssued = counted > std::numeric_limits<std::int64_t>::max() - history.ackedIssued
                            ? std::numeric_limits<std::int64_t>::max()
                            : history.ackedIssued + counted;
  return stamp();
}

Stamp RoundLog::beginClose(std::int64_t id) {
  std::lock_guard lock(mutex_);
  const Stamp start = stamp();
  IdHistory& history = histories_[id];
  // `never` is the largest stamp, so the first close replaces it and later ones do not: after
  // closes at 40 and 55 the value stays 40.
  history.firstCloseCall = std::min(history.firstCloseCall, start);
  return start;
}

void RoundLog::endSync(SyncRecord::Kind kind, std::int64_t id, Stamp start,
                       std::optional<bool> present) {
  std::lock_guard lock(mutex_);
  syncCalls_.push_back(SyncRecord{kind, id, start, stamp(), present});
}

namespace {

// A missing key and a value of another type both give nullopt.
std::optional<std::int64_t> integerEntry(const RecordedEvent& event, const std::string& key) {
  const auto found = event.payload.find(key);
  if (found == event.payload.end()) return std::nullopt;
  if (const auto* value = std::get_if<std::int64_t>(&found->second)) return *value;
  return std::nullopt;
}

// The pointer refers into the event's payload and is valid only as long as that event.
const std::string* textEntry(const RecordedEvent& event, const std::string& key) {
  const auto found = event.payload.find(key);
  if (found == event.payload.end()) return nullptr;
  return std::get_if<std::string>(&found->second);
}

// The keys each event must carry, and nothing else.
bool hasExactlyKeys(const RecordedEvent& event, std::initializer_list<const char*> keys) {
  // Equal sizes together with the presence of each listed key rule out extras, provided the list
  // holds no key twice.
  if (event.payload.size() != keys.size()) return false;
  return std::all_of(keys.begin(), keys.end(),
                     [&](const char* key) { return event.payload.count(key) == 1; });
}

}  // namespace

RoundLog::EventNote RoundLog::recordEvent(const RecordedEvent& event) {
  // Taken before the lock, so that waiting for the mutex does not delay the event's stamp. With
  // several listener threads, the stored order may therefore differ from stamp order.
  const Stamp stamped = stamp();
  EventNote note;
  const auto id = integerEntry(event, "id");
  std::lock_guard lock(mutex_);
  if (!id) {
    faults_.push_back("event " + event.name + " without an integer id");
    return note;
  }
  note.id = *id;
  const std::string where = event.name + " for id " + std::to_string(*id);
  // This reference stays valid while `resolvedConnectLocked` adds other ids, because inserting
  // into a `std::map` moves no elements.
  IdHistory& history = histories_[*id];
  // Looked up only while the owner is unknown. An event that overtakes `endConnect` finds nothing
  // and is recorded as unresolved.
  if (!history.connect) history.connect = resolvedConnectLocked(*id);
  note.resolved = history.connect.has_value();
  history.events.push_back(EventRecord{event.name, stamped, note.resolved});

  if (event.name == "onData") {
    const std::string* data = textEntry(event, "data");
    const auto bytes = data ? oracle::decodeBase64(*data) : std::nullopt;
    // A malformed payload adds no bytes, and `dataLength` stays 0.
    if (!hasExactlyKeys(event, {"id", "data"}) || !bytes) {
      faults_.push_back(where + ": payload is not {id, base64 data}");
    } else {
      // The backlog before this chunk is what counts, as one chunk may cross the limit. From
      // 200,000 unacknowledged, a chunk of 65,536 is accepted and leaves 265,536; another chunk
      // without an ack in between is a fault. The signed cast lets the result go below zero when
      // acks asked for more than has arrived.
      const std::int64_t before =
          static_cast<std::int64_t>(history.received.size()) - history.ackedIssued;
      if (bytes->empty() || bytes->size() > maxChunk) {
        faults_.push_back(where + ": chunk of " + std::to_string(bytes->size()) + " bytes");
      }
      if (before > maxUnacked) {
        faults_.push_back(where + ": data read with " + std::to_string(before) +
                          " bytes unacknowledged");
      }
      // Chunks of a wrong size or beyond the limit are still appended, so the received stream has
      // no gap.
      history.received.insert(history.received.end(), bytes->begin(), bytes->end());
      note.dataLength = bytes->size();
    }
  } else if (event.name == "onError") {
    if (!hasExactlyKeys(event, {"id", "message"}) || !textEntry(event, "message")) {
      faults_.push_back(where + ": payload is not {id, message}");
    }
  } else if (event.name == "onClose") {
    if (!hasExactlyKeys(event, {"id"})) faults_.push_back(where + ": payload is not {id}");
  } else {
    faults_.push_back("undeclared event " + where);
  }
  note.unacked = static_cast<std::int64_t>(history.received.size()) - history.ackedIssued;
  return note;
}

void RoundLog::recordRace(RaceRecord race) {
  std::lock_guard lock(mutex_);
  races_.push_back(std::move(race));
}

void RoundLog::noteDestroy(Stamp start, Stamp end) {
  std::lock_guard lock(mutex_);
  destroyStart_ = start;
  destroyEnd_ = end;
}

void RoundLog::noteSessionsDropped(Stamp stamped) {
  std::lock_guard lock(mutex_);
  // Keeps the earliest stamp if the dropping is reported more than once.
  sessionsDropped_ = std::min(sessionsDropped_, stamped);
}

void RoundLog::addFault(std::string fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

void RoundLog::markDrainedEcho(std::int64_t id) {
  std::lock_guard lock(mutex_);
  histories_[id].drainedEcho = true;
}

std::vector<ConnectRecord> RoundLog::connects() const {
  std::lock_guard lock(mutex_);
  return connects_;
}

ConnectRecord RoundLog::connect(std::size_t index) const {
  std::lock_guard lock(mutex_);
  // `at` throws for an index that `beginConnect` never gave out.
  return connects_.at(index);
}

std::vector<WriteRecord> RoundLog::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::vector<SyncRecord> RoundLog::syncCalls() const {
  std::lock_guard lock(mutex_);
  return syncCalls_;
}

std::map<std::int64_t, IdHistory> RoundLog::histories() const {
  std::lock_guard lock(mutex_);
  // Copies every byte received and written, which is costly to repeat in a waiting loop; `status`
  // reads only sizes and flags.
  return histories_;
}

RoundLog::IdStatus RoundLog::status(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  IdStatus status;
  // Uses `find`, so asking about an unknown id creates no history and returns the zero defaults.
  const auto found = histories_.find(id);
  if (found == histories_.end()) return status;
  const IdHistory& history = found->second;
  status.received = history.received.size();
  status.written = history.written.size();
  status.unacked = static_cast<std::int64_t>(history.received.size()) - history.ackedIssued;
  status.ended = std::any_of(history.events.begin(), history.events.end(),
                             [](const EventRecord& event) { return event.name == "onClose"; });
  status.closeCalled = history.firstCloseCall != never;
  return status;
}

std::vector<RaceRecord> RoundLog::races() const {
  std::lock_guard lock(mutex_);
  return races_;
}

std::vector<std::string> RoundLog::faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

Stamp RoundLog::destroyStart() const {
  std::lock_guard lock(mutex_);
  return destroyStart_;
}

Stamp RoundLog::destroyEnd() const {
  std::lock_guard lock(mutex_);
  return destroyEnd_;
}

Stamp RoundLog::sessionsDropped() const {
  std::lock_guard lock(mutex_);
  return sessionsDropped_;
}

std::int64_t RoundLog::acceptedConnects() const {
  std::lock_guard lock(mutex_);
  // Connects whose call has not returned yet have no `call` and are left out, while those that
  // failed later still count. Of five begun, with one still inside its call and one refused, the
  // result is 3.
  return std::count_if(connects_.begin(), connects_.end(),
                       [](const ConnectRecord& record) { return record.call && !record.refusal; });
}

}  // namespace soak
