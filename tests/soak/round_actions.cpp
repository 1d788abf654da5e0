// The calls with which a round plays the bundle, and its event listener.

#include <limits>
#include <thread>

#include "platform/network/connection.h"
#include "socket/quorvane_socket_module.h"
#include "tests/soak/soak_round.h"

namespace soak {

using platform::modules::BundleValue;

namespace {

// A well-mixed value for an id, the same each time it is asked for.
std::uint64_t mix(std::uint64_t seed, std::int64_t id) {
  // Multiplying `id + 1` gives neighbouring ids far apart starting values, and the shifts and
  // multiplications spread them further. All of it is unsigned, so a negative id or a large
  // product wraps instead of overflowing.
  std::uint64_t z = seed + 0x9e3779b97f4a7c15ULL * (static_cast<std::uint64_t>(id) + 1);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

SoakRound::SoakRound(LoopbackServers& servers, const SoakSettings& settings, RoundPlan plan)
    : servers_(servers),
      settings_(settings),
      plan_(plan),
      host_(quorvane::socket::quorvaneSocketModuleRegistration(
          platform::network::makeTcpConnectionFactory())),
      log_([this](CallId call) { return host_.outcome(call); }) {
  // Installed in the body, once the members exist, because `onEvent` uses the log, the plan and
  // the host.
  host_.setEventListener([this](const RecordedEvent& event) { onEvent(event); });
}

// The listener uses the log, so the module goes before the members do.
SoakRound::~SoakRound() { destroy(); }

std::size_t SoakRound::connectTo(Behaviour behaviour, std::string host, std::int64_t port,
                                 std::int64_t timeoutMs) {
  // The record is opened before the call, so its start stamp precedes anything the call causes.
  // The log gets a copy of `host`, which is moved away only afterwards.
  const std::size_t index = log_.beginConnect(behaviour, host, port, timeoutMs);
  const CallId call = host_.callAsync(
      "connect", {BundleValue(std::move(host)), BundleValue(port), BundleValue(timeoutMs)});
  // The outcome is read at once because a refusal made on the calling thread is already there,
  // while a connect under way has none yet.
  log_.endConnect(index, call, host_.outcome(call));
  return index;
}

std::size_t SoakRound::connect(Behaviour behaviour, Random& random) {
  std::string host = "127.0.0.1";
  std::uint16_t port = servers_.port(behaviour);
  // Both spellings of the IPv6 loopback: the module takes the brackets off.
  if (behaviour == Behaviour::echo && servers_.ipv6EchoPort() && random.percent(20)) {
    host = random.percent(50) ? "::1" : "[::1]";
    port = *servers_.ipv6EchoPort();
  }
  return connectTo(behaviour, std::move(host), port, timeoutFor(behaviour, random));
}

void SoakRound::write(std::int64_t id, std::string text, bool validText, const Bytes* ownBytes) {
  // Own bytes enter the log before the call, so an echo cannot come back ahead of its record.
  const std::size_t index = log_.beginWrite(id, validText, ownBytes);
  const CallId call = host_.callAsync("write", {BundleValue(id), BundleValue(std::move(text))});
  log_.endWrite(index, call);
}

std::optional<bool> SoakRound::callSync(const std::string& function, std::int64_t id,
                                        std::optional<std::int64_t> bytes) {
  std::vector<BundleValue> arguments{BundleValue(id)};
  if (bytes) arguments.emplace_back(*bytes);
  try {
    // The result has three states: true when the module returned a value, false when it returned
    // none, and empty when the call itself was refused.
    return host_.callSync(function, std::move(arguments)).has_value();
  } catch (const platform::modules::CallError&) {
    return std::nullopt;  // the module has been destroyed
  }
}

void SoakRound::ack(std::int64_t id, std::int64_t bytes) {
  const Stamp start = log_.beginAck(id, bytes);
  log_.endSync(SyncRecord::Kind::ack, id, start, callSync("ack", id, bytes));
}

void SoakRound::close(std::int64_t id) {
  const Stamp start = log_.beginClose(id);
  log_.endSync(SyncRecord::Kind::close, id, start, callSync("close", id, std::nullopt));
}

void SoakRound::destroy() {
  // Only the first caller goes on, so the destructor may follow an explicit destroy. A second
  // caller returns at once, even if the first is still inside `destroyModule`.
  if (destroyed_.exchange(true)) return;
  const Stamp start = log_.stamp();
  host_.destroyModule();
  log_.noteDestroy(start, log_.stamp());
}

SoakRound::AckPolicy SoakRound::policyFor(std::int64_t id) const {
  // Derived from seed and id, so an id keeps its policy for the whole round without any stored
  // state.
  return static_cast<AckPolicy>(mix(plan_.seed, id) % 4);
}

// Gives 0, 90,000, 180,000 or 270,000, the last above `maxUnacked`. The seed is shifted by one
// because with the policy's own seed all ids under the threshold policy would share one remainder,
// and so one threshold.
std::int64_t SoakRound::thresholdFor(std::int64_t id) const {
  // Up to a little beyond the window, so that some connections pause.
  return static_cast<std::int64_t>(mix(plan_.seed + 1, id) % 4) * 90'000;
}

void SoakRound::onEvent(const RecordedEvent& event) {
  const RoundLog::EventNote note = log_.recordEvent(event);
  if (!note.resolved || event.name != "onData") return;
  thread_local Random random(0);
  thread_local std::uint64_t seededFor = 0;
  // The generator outlives a round on a reused thread, so a changed plan seed starts it afresh.
  // The counter in the upper bits sets listener threads apart.
  if (seededFor != plan_.seed) {
    random = Random(plan_.seed ^ (++listenerSeeds_ << 32));
    seededFor = plan_.seed;
  }
  std::int64_t bytes = 0;
  if (draining_) {
    bytes = static_cast<std::int64_t>(note.dataLength);
  } else {
    switch (policyFor(note.id)) {
      case AckPolicy::eager:
        bytes = static_cast<std::int64_t>(note.dataLength);
        break;
      case AckPolicy::threshold:
        // Acknowledges the whole backlog at once. With a threshold of 90,000 and chunks of 65,536,
        // the first chunk is left alone and the second, at 131,072, is acknowledged together with
        // it.
        if (note.unacked > thresholdFor(note.id)) bytes = note.unacked;
        break;
      case AckPolicy::partial:
        bytes = random.between(0, static_cast<std::int64_t>(note.dataLength));
        break;
      case AckPolicy::lazy:
        break;  // the owner acknowledges now and then
    }
    // A negative count acknowledges nothing.
    if (random.percent(1)) bytes = -random.between(1, 1'000);
  }
  // Zero means no call at all, while a negative count does go to the module.
  if (bytes != 0) ack(note.id, bytes);
  if (!draining_ && random.between(1, 400) == 1) {
    ++closesAtRandom_;
    close(note.id);
  }
}

}  // namespace soak
