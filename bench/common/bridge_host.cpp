/*
 * Calls the socket module's functions by name with bundle values, in place of a JavaScript bundle.
 * Calls go down through the module instance, and their promises come back as plain callbacks;
 * events come up through the instance's callback to the one handler. The handler also receives the
 * host, so it can acknowledge or close from within an event.
 */
#include "bench/common/bridge_host.h"

#include <variant>

#include "socket/quorvane_socket_module.h"

namespace bench {

using platform::modules::BundleValue;
using platform::modules::Payload;
using platform::modules::Promise;
using platform::modules::PromiseOutcome;
using platform::modules::Rejection;
using platform::modules::Resolution;

namespace {

// Long enough never to fire on loopback.
constexpr std::int64_t connectTimeoutMs = 10'000;

}  // namespace

BridgeHost::BridgeHost(EventHandler onEvent,
                       std::shared_ptr<platform::network::ConnectionFactory> network)
    : module_(quorvane::socket::quorvaneSocketModuleRegistration(std::move(network)),
              [this, onEvent = std::move(onEvent)](const std::string& eventName, Payload payload) {
                // The callback holds `this`, so the host must stay at its address for as long as
                // events can arrive.
                onEvent(*this, eventName, payload);
              }) {}

void BridgeHost::connect(std::uint16_t port, ConnectDone done) {
  module_.callAsync("connect",
                    {BundleValue(std::string("127.0.0.1")), BundleValue(std::int64_t{port}),
                     BundleValue(connectTimeoutMs)},
                    Promise([done = std::move(done)](PromiseOutcome outcome) {
                      if (const auto* resolved = std::get_if<Resolution>(&outcome)) {
                        // A resolution without a value is passed on as id 0 with an empty failure,
                        // so a caller tells failure by the text, not by the id.
                        done(resolved->value.value_or(0), "");
                      } else {
                        const auto& rejected = std::get<Rejection>(outcome);
                        done(0, rejected.code + ": " + rejected.message);
                      }
                    }));
}

// The outcome is ignored, so `done` runs for a rejected write as well. nativeWrite relies on this
// to get its slot back.
void BridgeHost::write(const std::vector<BundleValue>& arguments, WriteDone done) {
  module_.callAsync("write", arguments,
                    Promise([done = std::move(done)](PromiseOutcome) { done(); }));
}

void BridgeHost::ack(std::int64_t id, std::int64_t bytes) {
  module_.callSync("ack", {BundleValue(id), BundleValue(bytes)});
}

void BridgeHost::close(std::int64_t id) { module_.callSync("close", {BundleValue(id)}); }

std::int64_t payloadId(const Payload& payload) { return std::get<std::int64_t>(payload.at("id")); }

// The reference points into the payload and must not outlive it.
const std::string& payloadData(const Payload& payload) {
  return std::get<std::string>(payload.at("data"));
}

}  // namespace bench
