// Checks of what the calls returned: every promise settled once with the
// right outcome, and ids given out once and in order.

#include <algorithm>

#include "tests/soak/check_support.h"
#include "tests/soak/oracles/connect_oracle.h"

namespace soak {

namespace {

using namespace checks;

// Accepts any non-empty reason behind the exact host and port, since the system's wording varies.
// Only a reason that speaks of a timeout is compared in full, as it must carry this connect's own
// timeoutMs.
void checkRejectionReason(const ConnectRecord& connect, const Rejection& rejection,
                          std::vector<std::string>& faults) {
  const std::string prefix =
      "Could not connect to " + connect.host + ":" + oracle::decimal(connect.port) + ": ";
  if (rejection.message.rfind(prefix, 0) != 0 || rejection.message.size() == prefix.size()) {
    faults.push_back(describe(connect) + ": connect message \"" + rejection.message + "\"");
    return;
  }
  const std::string reason = rejection.message.substr(prefix.size());
  if (reason.rfind("timed out after ", 0) == 0 &&
      reason != "timed out after " + oracle::decimal(connect.timeoutMs) + " ms") {
    faults.push_back(describe(connect) + ": timeout reason \"" + reason + "\"");
  }
}

// Sorts the outcome into cases, each of which returns, so a later case can rely on the earlier
// ones not applying. The order matters: bad arguments are judged before the connection limit, and
// the limit before anything the network could have caused.
void checkConnectOutcome(const RoundSnapshot& round, const ConnectRecord& connect,
                         std::vector<std::string>& faults) {
  const std::string what = describe(connect) + " " + describe(connect.outcome);
  if (isFrameworkRefusal(connect.outcome)) {
    // A framework refusal has to come at once, and from a call that returned no earlier than the
    // start of the destruction.
    if (!connect.refusal || connect.callReturn < round.destroyStart) {
      faults.push_back(what + ": refused by the framework while the module lived");
    }
    return;
  }
  // After the destruction only a framework refusal is right, and that case has been handled above,
  // so whatever outcome is left here is a fault.
  if (connect.callStart > round.destroyEnd) {
    faults.push_back(what + ": the module had been destroyed");
    return;
  }
  if (const auto message = oracle::connectRefusal(connect.host, connect.port, connect.timeoutMs)) {
    if (!connect.refusal || !isRejection(connect.outcome, "ERR_SOCKET_ARGS", *message)) {
      faults.push_back(what + ": expected ERR_SOCKET_ARGS \"" + *message + "\" at once");
    }
    return;
  }
  const Rejection* rejection = rejectionOf(connect.outcome);
  // Whether the limit had really been reached is not judged here, only that the refusal came at
  // once and with the fixed message.
  if (rejection && rejection->code == "ERR_SOCKET_LIMIT") {
    if (!connect.refusal || rejection->message != limitMessage) {
      faults.push_back(what + ": limit refusal not made at once or with the wrong message");
    }
    return;
  }
  // From here on the connect must have been accepted, so it can fail only later and only with
  // ERR_SOCKET_CONNECT.
  if (connect.refusal || (rejection && rejection->code != "ERR_SOCKET_CONNECT")) {
    faults.push_back(what + ": wrong refusal");
    return;
  }
  if (const auto reason = oracle::connectFailure(connect.host)) {
    // A close, the destroy hook or the timer may still come first and give
    // its own reason.
    const std::string prefix =
        "Could not connect to " + connect.host + ":" + oracle::decimal(connect.port) + ": ";
    const std::string timedOut = "timed out after " + oracle::decimal(connect.timeoutMs) + " ms";
    if (!rejection || (rejection->message != prefix + *reason &&
                       rejection->message != prefix + "closed while connecting" &&
                       rejection->message != prefix + timedOut)) {
      faults.push_back(what + ": expected ERR_SOCKET_CONNECT \"" + prefix + *reason + "\"");
    }
    return;
  }
  if (rejection) return checkRejectionReason(connect, *rejection, faults);
  // No rejection is left at this point, so the outcome holds a Resolution.
  const auto& resolution = std::get<Resolution>(*connect.outcome);
  if (!resolution.value) faults.push_back(what + ": a connect resolves with its id");
  // A connect to the never-accepting peer may resolve unless the round says that such connects are
  // dropped.
  if (connect.behaviour == Behaviour::refuse ||
      (connect.behaviour == Behaviour::neverAccept && round.neverAcceptDropsConnects)) {
    faults.push_back(what + ": no peer accepted it");
  }
}

void checkSettlements(const RoundSnapshot& round, std::vector<std::string>& faults) {
  for (std::size_t i = 0; i < round.connects.size(); ++i) {
    const ConnectRecord& connect = round.connects[i];
    // A connect that never settled, or settled twice, gets this one fault, and its outcome is not
    // judged further.
    if (round.connectSettlements[i] != 1) {
      faults.push_back(describe(connect) + " settled " +
                       std::to_string(round.connectSettlements[i]) + " times");
      continue;
    }
    checkConnectOutcome(round, connect, faults);
  }
  for (std::size_t i = 0; i < round.writes.size(); ++i) {
    const WriteRecord& write = round.writes[i];
    const std::string what = "write(" + std::to_string(write.id) + ", " +
                             (write.validText ? "base64" : "not base64") + ") " +
                             describe(round.writeOutcomes[i]);
    // The settlement count is tested first, because the branches below read the outcome. A call
    // that overlaps the destruction may end either way: refused by the framework, or settled as if
    // the module still lived.
    if (round.writeSettlements[i] != 1) {
      faults.push_back(what + " settled " + std::to_string(round.writeSettlements[i]) + " times");
    } else if (isFrameworkRefusal(round.writeOutcomes[i])) {
      if (write.callReturn < round.destroyStart) faults.push_back(what + " while the module lived");
    } else if (write.callStart > round.destroyEnd) {
      faults.push_back(what + ": the module had been destroyed");
    } else if (write.validText) {
      // Valid text must resolve, and without a value, whatever became of the connection; a
      // rejection counts as a fault here.
      const auto* resolution = std::get_if<Resolution>(&*round.writeOutcomes[i]);
      if (!resolution || resolution->value) faults.push_back(what + ": expected no value");
    } else if (!isRejection(round.writeOutcomes[i], "ERR_SOCKET_ARGS",
                            "write: data is not base64")) {
      faults.push_back(what + ": expected ERR_SOCKET_ARGS");
    }
  }
}

void checkIds(const RoundSnapshot& round, std::vector<std::string>& faults) {
  std::vector<const ConnectRecord*> resolved;
  for (const ConnectRecord& connect : round.connects) {
    if (connect.id) resolved.push_back(&connect);
  }
  for (const ConnectRecord* connect : resolved) {
    // Ids count from 1, so none may exceed the number of accepted connects.
    if (*connect->id < 1 || *connect->id > round.acceptedConnects) {
      faults.push_back(describe(*connect) + " got id " + std::to_string(*connect->id) + " of " +
                       std::to_string(round.acceptedConnects) + " accepted connects");
    }
  }
  // A connect that came back before another started took the smaller id.
  for (const ConnectRecord* earlier : resolved) {
    for (const ConnectRecord* later : resolved) {
      // Calls that overlap may take their ids in either order. With calls at stamps 10-12 and
      // 15-18, ids 3 and 4 pass, while 4 and 3, or 3 twice, are faults. A connect is never
      // compared with itself, as it does not return before it starts.
      if (earlier->callReturn < later->callStart && *earlier->id >= *later->id) {
        faults.push_back("ids out of order: " + std::to_string(*earlier->id) + " before " +
                         std::to_string(*later->id));
      }
    }
  }
}

}  // namespace

// Both checks only append to the same list of faults, so one round can show faults of either kind
// together.
void checkCalls(const RoundSnapshot& round, CheckResult& result) {
  checkSettlements(round, result.faults);
  checkIds(round, result.faults);
}

}  // namespace soak
