// "write" with any text: text that is not strict base64 is refused at once
// with ERR_SOCKET_ARGS, for a registered id and for an unknown one alike;
// base64 text is accepted, its decoded bytes reach the network as one send,
// and the promise resolves without a value once the send has completed (at
// once for an unknown id). Pad bits that are not zero may go either way.
// The network is scripted, so nothing leaves the process.

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include "socket/quorvane_socket_module.h"
#include "tests/soak/fuzz/fuzz_support.h"
#include "tests/soak/oracles/base64_oracle.h"
#include "tests/support/scripted_network.h"
#include "tests/support/test_host.h"

namespace {

using platform::modules::BundleValue;
using platform::modules::PromiseOutcome;
using platform::modules::Rejection;
using platform::modules::Resolution;
using soak::fuzz::require;
using soak::oracle::Base64Form;

constexpr auto patience = std::chrono::seconds(10);
constexpr std::int64_t unknownId = 1'000;

bool isRefused(const std::optional<PromiseOutcome>& outcome) {
  const auto* rejection = outcome ? std::get_if<Rejection>(&*outcome) : nullptr;
  return rejection && rejection->code == "ERR_SOCKET_ARGS" &&
         rejection->message == "write: data is not base64";
}

bool isResolvedEmpty(const std::optional<PromiseOutcome>& outcome) {
  const auto* resolution = outcome ? std::get_if<Resolution>(&*outcome) : nullptr;
  return resolution && !resolution->value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const soak::oracle::Base64Reading reading = soak::oracle::readBase64(text);

  auto network = std::make_shared<testing_support::ScriptedNetwork>();
  testing_support::TestHost bundle(quorvane::socket::quorvaneSocketModuleRegistration(network));
  // A connection that never times out, so no timer outlives the input.
  const auto connect = bundle.callAsync(
      "connect", {BundleValue(std::string("scripted.test")), BundleValue(std::int64_t{80}),
                  BundleValue(std::numeric_limits<std::int64_t>::max())});
  const auto connection = network->waitForConnection(0, patience);
  require(connection != nullptr, "connect made no connection");
  connection->reportState({platform::network::StateKind::ready, std::nullopt});
  const auto opened = bundle.waitForOutcome(connect, patience);
  require(opened && std::holds_alternative<Resolution>(*opened), "connect did not resolve");
  const std::int64_t id = *std::get<Resolution>(*opened).value;

  const auto unknown = bundle.callAsync("write", {BundleValue(unknownId), BundleValue(text)});
  const auto known = bundle.callAsync("write", {BundleValue(id), BundleValue(text)});
  const bool refused = isRefused(bundle.outcome(known));
  if (reading.form == Base64Form::invalid) require(refused, "text that is not base64 was accepted");
  if (reading.form == Base64Form::canonical) require(!refused, "base64 text was refused");
  // An unknown id is answered at once, and refused exactly as a known one.
  require(refused ? isRefused(bundle.outcome(unknown)) : isResolvedEmpty(bundle.outcome(unknown)),
          "unknown id answered differently");

  if (!refused) {
    require(connection->waitUntil([](const auto& seen) { return seen.sendCount == 1; }, patience),
            "accepted write never sent");
    const auto sent = connection->sentContents();
    require(sent.size() == 1 && sent[0] == reading.bytes,
            "sent bytes differ from the decoded text");
    require(!bundle.outcome(known), "write settled before its send completed");
    require(connection->completeSend(), "no send outstanding");
    require(isResolvedEmpty(bundle.waitForOutcome(known, patience)), "write did not resolve");
  }
  require(bundle.settlementCount(known) == 1 && bundle.settlementCount(unknown) == 1,
          "a write settled more than once");
  bundle.destroyModule();
  return 0;
}
