#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/soak/behaviour.h"
#include "tests/soak/byte_sequence.h"
#include "tests/support/test_host.h"

namespace soak {

using platform::modules::PromiseOutcome;
using testing_support::RecordedEvent;
using CallId = testing_support::TestHost::CallId;

// A point in the round's own order of things: every recorded step takes the
// next stamp, so "before" and "after" between threads are exact.
using Stamp = std::uint64_t;
inline constexpr Stamp never = std::numeric_limits<Stamp>::max();

inline constexpr std::int64_t maxUnacked = 262'144;
inline constexpr std::size_t maxChunk = 65'536;

struct ConnectRecord {
  Behaviour behaviour = Behaviour::echo;
  std::string host;
  std::int64_t port = 0;
  std::int64_t timeoutMs = 0;
  Stamp callStart = 0;
  Stamp callReturn = never;
  std::optional<CallId> call;
  // Set when the call came back already refused (arguments, limit, or a
  // destroyed module): such a connect took no id.
  std::optional<PromiseOutcome> refusal;
  std::optional<PromiseOutcome> outcome;  // as first seen
  Stamp outcomeSeen = never;              // no earlier than the settlement
  std::optional<std::int64_t> id;         // when it resolved
};

struct WriteRecord {
  std::int64_t id = 0;
  bool validText = true;
  Stamp callStart = 0;
  Stamp callReturn = never;
  std::optional<CallId> call;
};

// A call of "ack" or "close"; `present` is empty when the framework refused
// the call (the module was destroyed).
struct SyncRecord {
  enum class Kind { ack, close };
  Kind kind = Kind::ack;
  std::int64_t id = 0;
  Stamp callStart = 0;
  Stamp callReturn = never;
  std::optional<bool> present;
};

struct EventRecord {
  std::string name;
  Stamp stamp = 0;
  bool connectKnownResolved = false;  // its connect had resolved when it came
};

// Everything that happened to one connection id.
struct IdHistory {
  std::optional<std::size_t> connect;  // the connect that resolved with it
  std::vector<EventRecord> events;
  Bytes received;
  std::int64_t ackedIssued = 0;  // acks asked for, counted before each call
  Bytes written;                 // accepted writes of its owner, in call order
  std::optional<StreamRequest> request;
  Stamp firstCloseCall = never;
  bool drainedEcho = false;  // every written byte was seen back
};

// A burst of connects that race for the free places of a full registry.
struct RaceRecord {
  std::vector<std::size_t> racers;
  std::vector<std::int64_t> holders;  // ids that held the other places
  std::size_t freePlaces = 0;
  Stamp start = 0;
  Stamp end = 0;
};

// What a soak round recorded: every call with its outcome and every event per
// connection id, each with a stamp. Safe to use from any thread.
class RoundLog {
 public:
  using OutcomeLookup = std::function<std::optional<PromiseOutcome>(CallId)>;

  explicit RoundLog(OutcomeLookup lookup) : lookup_(std::move(lookup)) {}

  Stamp stamp() { return ++clock_; }

  std::size_t beginConnect(Behaviour behaviour, std::string host, std::int64_t port,
                           std::int64_t timeoutMs);
  // `immediate` is the outcome as seen right after the call returned.
  void endConnect(std::size_t index, CallId call, const std::optional<PromiseOutcome>& immediate);
  // Returns the id when the connect resolved.
  std::optional<std::int64_t> noteConnectOutcome(std::size_t index, const PromiseOutcome& outcome);

  // `ownBytes` are appended to the id's written stream: the caller is the
  // only writer of that id, so call order is stream order.
  std::size_t beginWrite(std::int64_t id, bool validText, const Bytes* ownBytes);
  void endWrite(std::size_t index, CallId call);
  void noteRequest(std::int64_t id, StreamRequest request);

  // Each returns the stamp that starts the call; ack counts what it asks for
  // before the call, so the log never sees more unacknowledged bytes than the
  // module holds.
  Stamp beginAck(std::int64_t id, std::int64_t bytes);
  Stamp beginClose(std::int64_t id);
  void endSync(SyncRecord::Kind kind, std::int64_t id, Stamp start, std::optional<bool> present);

  // What an event told the listener.
  struct EventNote {
    std::int64_t id = 0;
    bool resolved = false;     // its connect had resolved
    std::int64_t unacked = 0;  // after this event, as far as the log knows
    std::size_t dataLength = 0;
  };
  EventNote recordEvent(const RecordedEvent& event);

  void recordRace(RaceRecord race);
  void noteDestroy(Stamp start, Stamp end);
  void noteSessionsDropped(Stamp stamp);
  // A fault seen while recording (bad payloads), or by the driver.
  void addFault(std::string fault);

  // Copies for the driver and the checks.
  std::vector<ConnectRecord> connects() const;
  ConnectRecord connect(std::size_t index) const;
  std::vector<WriteRecord> writes() const;
  std::vector<SyncRecord> syncCalls() const;
  std::map<std::int64_t, IdHistory> histories() const;
  // A cheap look at one id, for the driver's waits.
  struct IdStatus {
    std::size_t received = 0;
    std::size_t written = 0;
    std::int64_t unacked = 0;
    bool ended = false;  // "onClose" came
    bool closeCalled = false;
  };
  IdStatus status(std::int64_t id) const;
  std::vector<RaceRecord> races() const;
  std::vector<std::string> faults() const;
  Stamp destroyStart() const;
  Stamp destroyEnd() const;
  Stamp sessionsDropped() const;
  std::int64_t acceptedConnects() const;  // connects not refused on the calling thread

  void markDrainedEcho(std::int64_t id);

 private:
  // Caller holds `mutex_`. Finds the connect that resolved with `id`, if any
  // has by now.
  std::optional<std::size_t> resolvedConnectLocked(std::int64_t id);

  const OutcomeLookup lookup_;
  std::atomic<Stamp> clock_{0};
  mutable std::mutex mutex_;
  std::vector<ConnectRecord> connects_;
  std::vector<std::size_t> unresolved_;  // accepted connects not yet known resolved
  std::vector<WriteRecord> writes_;
  std::vector<SyncRecord> syncCalls_;
  std::map<std::int64_t, IdHistory> histories_;
  std::vector<RaceRecord> races_;
  std::vector<std::string> faults_;
  Stamp destroyStart_ = never;
  Stamp destroyEnd_ = never;
  Stamp sessionsDropped_ = never;
};

// True for the refusals that the framework or the module make on the
// calling thread, before any id is taken.
bool isRefusal(const PromiseOutcome& outcome);

}  // namespace soak
