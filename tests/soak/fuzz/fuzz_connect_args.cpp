// "connect" with any host bytes, any 64-bit port and any 64-bit timeout:
// arguments that fail a check are refused at once with ERR_SOCKET_ARGS and
// exactly the message of the first check that fails, create no connection
// and take no id; all others are accepted, reach the network with the host
// (at most one pair of enclosing brackets removed) and the port, and a
// network failure then rejects with the host exactly as it was passed.
// The network is scripted, so nothing leaves the process.

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "socket/quorvane_socket_module.h"
#include "tests/soak/fuzz/fuzz_support.h"
#include "tests/soak/oracles/connect_oracle.h"
#include "tests/support/scripted_network.h"
#include "tests/support/test_host.h"

namespace {

using platform::modules::BundleValue;
using platform::modules::PromiseOutcome;
using platform::modules::Rejection;
using soak::fuzz::require;

constexpr auto patience = std::chrono::seconds(10);
const std::string scriptedFailure = "scripted failure";

bool isRejection(const std::optional<PromiseOutcome>& outcome, const std::string& code,
                 const std::string& message) {
  const auto* rejection = outcome ? std::get_if<Rejection>(&*outcome) : nullptr;
  return rejection && rejection->code == code && rejection->message == message;
}

// The host the network may be given: as passed, or without one enclosing
// pair of brackets. (Whether a bracket that starts a longer character counts
// is the module's choice.)
bool isEndpointHostFor(const std::string& endpoint, const std::string& host) {
  if (endpoint == host) return true;
  return host.size() >= 2 && host.front() == '[' && host.back() == ']' &&
         endpoint == host.substr(1, host.size() - 2);
}

// Timeouts whose connect timer either fires at once or never, so that no
// timer of an earlier input stays armed; the check itself saw the real one.
std::int64_t harmlessTimeout(std::int64_t timeoutMs) {
  constexpr std::int64_t neverDue = 9'300'000'000'000;  // beyond any deadline
  return timeoutMs <= 1 || timeoutMs >= neverDue ? timeoutMs : 1;
}

void connectThroughTheModule(const std::string& host, std::int64_t port, std::int64_t timeoutMs,
                             const std::optional<std::string>& refusal) {
  auto network = std::make_shared<testing_support::ScriptedNetwork>();
  testing_support::TestHost bundle(quorvane::socket::quorvaneSocketModuleRegistration(network));
  const auto call = bundle.callAsync(
      "connect", {BundleValue(host), BundleValue(port), BundleValue(harmlessTimeout(timeoutMs))});
  if (refusal) {
    require(isRejection(bundle.outcome(call), "ERR_SOCKET_ARGS", *refusal),
            "refused arguments not rejected at once with \"" + *refusal + "\"");
    require(network->connectionCount() == 0, "refused arguments made a connection");
    return;
  }
  const auto connection = network->waitForConnection(0, patience);
  require(connection != nullptr, "accepted arguments made no connection");
  require(isEndpointHostFor(connection->host, host), "endpoint host \"" + connection->host + "\"");
  require(connection->port == static_cast<std::uint16_t>(port), "endpoint port");
  require(connection->waitUntil([](const auto& seen) { return seen.started; }, patience),
          "connection never started");
  connection->reportState(
      {platform::network::StateKind::failed, platform::network::Error{scriptedFailure}});
  // A timeout of 1 ms may come first; either way the host is quoted as passed.
  const std::string prefix =
      "Could not connect to " + host + ":" + soak::oracle::decimal(port) + ": ";
  const auto outcome = bundle.waitForOutcome(call, patience);
  require(isRejection(outcome, "ERR_SOCKET_CONNECT", prefix + scriptedFailure) ||
              isRejection(outcome, "ERR_SOCKET_CONNECT", prefix + "timed out after 1 ms"),
          "connect not rejected with the host as passed");
  require(bundle.settlementCount(call) == 1, "connect settled more than once");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto port = input.ConsumeIntegral<std::int64_t>();
  const auto timeoutMs = input.ConsumeIntegral<std::int64_t>();
  const std::string host = input.ConsumeRemainingBytesAsString();

  const auto expected = soak::oracle::connectRefusal(host, port, timeoutMs);
  const auto actual =
      quorvane::socket::QuorvaneSocketModule::validateConnectArguments(host, port, timeoutMs);
  require(actual == expected, "checks say \"" + actual.value_or("pass") + "\", expected \"" +
                                  expected.value_or("pass") + "\"");
  connectThroughTheModule(host, port, timeoutMs, expected);
  return 0;
}
