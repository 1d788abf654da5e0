// Checks of the events of each connection id: their order, that nothing
// follows "onClose", and that every byte read is the byte the peer sent, in
// its place.

#include <algorithm>

#include "tests/soak/round_checks.h"

namespace soak {

namespace {

std::string idText(std::int64_t id) { return "id " + std::to_string(id); }

// The events of an id and its close calls with their stamps, to tell how a
// fault came about.
std::string describeHistory(const RoundSnapshot& round, std::int64_t id, const IdHistory& history) {
  std::string text = "; events:";
  for (const EventRecord& event : history.events) {
    text += " " + event.name + "@" + std::to_string(event.stamp);
  }
  text += "; closes:";
  for (const SyncRecord& call : round.syncCalls) {
    if (call.id != id || call.kind != SyncRecord::Kind::close) continue;
    const char* result = !call.present ? "refused" : *call.present ? "present" : "absent";
    text +=
        " " + std::to_string(call.callStart) + "-" + std::to_string(call.callReturn) + " " + result;
  }
  return text;
}

bool hasEvent(const IdHistory& history, const std::string& name) {
  return std::any_of(history.events.begin(), history.events.end(),
                     [&](const EventRecord& event) { return event.name == name; });
}

void checkOrder(const RoundSnapshot& round, std::int64_t id, const IdHistory& history,
                std::vector<std::string>& faults) {
  const auto& events = history.events;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const EventRecord& event = events[i];
    if (event.stamp > round.destroyEnd) {
      faults.push_back(idText(id) + ": " + event.name + " after the module was destroyed");
    }
    if (event.name == "onClose" && i + 1 < events.size()) {
      faults.push_back(idText(id) + ": " + events[i + 1].name + " after onClose");
      return;
    }
    if (event.name != "onError") continue;
    // The close that follows an error may only be missing because the
    // module went away in between.
    if (i + 1 < events.size() ? events[i + 1].name != "onClose" : round.destroyStart == never) {
      faults.push_back(idText(id) + ": onError not followed by onClose");
    }
  }
}

void checkResolution(const RoundSnapshot& round, std::int64_t id, const IdHistory& history,
                     std::vector<std::string>& faults) {
  if (id < 1 || id > round.acceptedConnects) {
    faults.push_back(idText(id) + ": events for an id never given out");
  }
  if (!history.connect) {
    // Only a connection closed before its connect was handed over, or whose
    // send failed while connecting, ends without having been resolved.
    if (hasEvent(history, "onData")) faults.push_back(idText(id) + ": data without a connect");
    return;
  }
  const ConnectRecord& connect = round.connects[*history.connect];
  for (const EventRecord& event : history.events) {
    // Events that came before the call returned cannot be matched to it.
    if (!event.connectKnownResolved && event.stamp > connect.callReturn) {
      faults.push_back(
          idText(id) + ": " + event.name + " before its connect resolved (" +
          std::string(nameOf(connect.behaviour)) + ", call " + std::to_string(connect.callStart) +
          "-" + std::to_string(connect.callReturn) + ", resolution seen " +
          std::to_string(connect.outcomeSeen) + describeHistory(round, id, history) + ")");
      return;
    }
  }
}

// Whether the peer's sequence ended cleanly with nothing cut short: an
// "onClose" without error that no one asked for.
bool endedCleanly(const RoundSnapshot& round, const IdHistory& history) {
  if (hasEvent(history, "onError")) return false;
  const auto close = std::find_if(history.events.begin(), history.events.end(),
                                  [](const EventRecord& event) { return event.name == "onClose"; });
  if (close == history.events.end()) return false;
  return close->stamp < history.firstCloseCall && close->stamp < round.destroyStart &&
         close->stamp < round.sessionsDropped;
}

void checkPrefix(std::int64_t id, const Bytes& received, const Bytes& expected, bool whole,
                 std::vector<std::string>& faults) {
  const std::size_t common = std::min(received.size(), expected.size());
  const auto differ = std::mismatch(received.begin(), received.begin() + common, expected.begin());
  if (differ.first != received.begin() + common) {
    faults.push_back(idText(id) + ": byte " + std::to_string(differ.first - received.begin()) +
                     " differs from what the peer sent");
  } else if (received.size() > expected.size()) {
    faults.push_back(idText(id) + ": " + std::to_string(received.size()) + " bytes read of " +
                     std::to_string(expected.size()) + " sent");
  } else if (whole && received.size() != expected.size()) {
    faults.push_back(idText(id) + ": only " + std::to_string(received.size()) + " of " +
                     std::to_string(expected.size()) + " bytes arrived");
  }
}

void checkBytes(const RoundSnapshot& round, std::int64_t id, const IdHistory& history,
                CheckResult& result) {
  if (!history.connect) return;
  const Behaviour behaviour = round.connects[*history.connect].behaviour;
  if (behaviour == Behaviour::echo) {
    checkPrefix(id, history.received, history.written, history.drainedEcho, result.faults);
  } else if (sendsSequence(behaviour)) {
    const Bytes expected =
        history.request ? sequencePrefix(history.request->seed, history.request->length) : Bytes();
    checkPrefix(id, history.received, expected, endedCleanly(round, history), result.faults);
  } else if (!history.received.empty()) {
    result.faults.push_back(idText(id) + ": data from a peer that sends nothing");
  }
  result.bytesChecked += history.received.size();
}

// A peer that ends its side and reads nothing ends the connection with
// "onClose" alone, however stuck the writes to it are, unless the bundle, the
// destroy hook or the servers' shut-down came first.
void checkEndedByPeer(const RoundSnapshot& round, std::int64_t id, const IdHistory& history,
                      std::vector<std::string>& faults) {
  if (!history.connect || round.connects[*history.connect].behaviour != Behaviour::endUnread)
    return;
  const Stamp interrupted =
      std::min({history.firstCloseCall, round.destroyStart, round.sessionsDropped});
  for (const EventRecord& event : history.events) {
    if (event.name == "onError" && event.stamp < interrupted) {
      faults.push_back(idText(id) + ": onError from a peer that only ended its side" +
                       describeHistory(round, id, history));
    }
  }
  if (interrupted == never && !hasEvent(history, "onClose")) {
    faults.push_back(idText(id) + ": the peer ended its side but no onClose came");
  }
}

}  // namespace

void checkEvents(const RoundSnapshot& round, CheckResult& result) {
  for (const auto& [id, history] : round.histories) {
    if (history.events.empty()) continue;
    result.events += history.events.size();
    checkOrder(round, id, history, result.faults);
    checkResolution(round, id, history, result.faults);
    checkBytes(round, id, history, result);
    checkEndedByPeer(round, id, history, result.faults);
  }
  // In an orderly round every resolved connection was closed while the
  // module lived, so each has its "onClose".
  if (!round.orderly) return;
  for (const ConnectRecord& connect : round.connects) {
    if (!connect.id) continue;
    const auto found = round.histories.find(*connect.id);
    if (found == round.histories.end() || !hasEvent(found->second, "onClose")) {
      result.faults.push_back(idText(*connect.id) + ": resolved and closed but no onClose");
    }
  }
}

}  // namespace soak
