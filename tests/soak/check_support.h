/*
 * Gives the checks one shared reading of promise outcomes and connect records. The tests on a
 * rejection go through rejectionOf, which turns both an unsettled and a resolved outcome into
 * null, so they need no separate test for either.
 */
#pragma once

// What the checks of calls and of the registry share.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tests/soak/round_checks.h"

namespace soak::checks {

using platform::modules::Rejection;
using platform::modules::Resolution;

// Compared for equality, so a change of one character matters. The 64 is spelled out here and has
// to change together with maxSockets.
inline const std::string limitMessage = "Too many open sockets (64); close one first";
inline constexpr std::size_t maxSockets = 64;

inline std::string describe(const std::optional<PromiseOutcome>& outcome) {
  if (!outcome) return "unsettled";
  if (const auto* resolution = std::get_if<Resolution>(&*outcome)) {
    return resolution->value ? "resolved with " + std::to_string(*resolution->value)
                             : "resolved without a value";
  }
  const auto& rejection = std::get<Rejection>(*outcome);
  return "rejected " + rejection.code + " \"" + rejection.message + "\"";
}

inline std::string describe(const ConnectRecord& connect) {
  return "connect(\"" + connect.host + "\", " + std::to_string(connect.port) + ", " +
         std::to_string(connect.timeoutMs) + ") to " + std::string(nameOf(connect.behaviour));
}

// The pointer refers into `outcome` and is valid only as long as that object lives unchanged.
inline const Rejection* rejectionOf(const std::optional<PromiseOutcome>& outcome) {
  return outcome ? std::get_if<Rejection>(&*outcome) : nullptr;
}

inline bool isRejection(const std::optional<PromiseOutcome>& outcome, std::string_view code,
                        std::string_view message) {
  const Rejection* rejection = rejectionOf(outcome);
  return rejection && rejection->code == code && rejection->message == message;
}

inline bool isFrameworkRefusal(const std::optional<PromiseOutcome>& outcome) {
  const Rejection* rejection = rejectionOf(outcome);
  return rejection && rejection->code == platform::modules::invalidArgumentCode;
}

// The stamp at which the end of an accepted connect had certainly been
// reported: its first "onError" or "onClose", or its rejection.
inline Stamp reportedEnd(const RoundSnapshot& round, const ConnectRecord& connect) {
  // Without an id there is no history to search, so the time the outcome was seen stands in.
  if (!connect.id) return connect.outcome ? connect.outcomeSeen : never;
  const auto found = round.histories.find(*connect.id);
  if (found == round.histories.end()) return never;
  // The first match in stored order wins: "onError" at 40 followed by "onClose" at 45 gives 40.
  for (const EventRecord& event : found->second.events) {
    if (event.name == "onError" || event.name == "onClose") return event.stamp;
  }
  return never;
}

// Does not look at the outcome, so a connect that is still unsettled can count as accepted.
inline bool isAccepted(const ConnectRecord& connect) { return connect.call && !connect.refusal; }

}  // namespace soak::checks
