#include "socket/quorvane_socket_module.h"

#include <limits>
#include <string_view>
#include <utility>

#include "platform/foundation/text.h"
#include "socket/events.h"
#include "socket/limits.h"

namespace quorvane::socket {

namespace pm = platform::modules;

namespace {

constexpr std::string_view queueLabelPrefix = "com.quorvane.socket.";

// The host for the endpoint: one enclosing pair of square brackets goes
// ("[::1]" becomes "::1"). Characters are whole grapheme clusters, so a
// bracket that carries a combining mark is no bracket. Finding the clusters
// is costly, and they can only be the brackets if the first and last bytes
// are, so most hosts are passed on without it.
std::string endpointHost(const std::string& host) {
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return host;
  if (platform::foundation::firstCharacter(host) == "[" &&
      platform::foundation::lastCharacter(host) == "]") {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

}  // namespace

QuorvaneSocketModule::QuorvaneSocketModule(
    pm::AppContext context, std::shared_ptr<platform::network::ConnectionFactory> network)
    : NativeModuleBase(std::move(context)), network(std::move(network)) {}

pm::ModuleDefinition QuorvaneSocketModule::definition() {
  // Each callback holds the module; the framework owns the definition.
  auto self = shared_from_this();
  return {
      pm::ModuleName{"QuorvaneSocket"},
      pm::Events{{onDataEvent, onCloseEvent, onErrorEvent}},
      pm::makeAsyncFunction(
          "connect", {"host", "port", "timeoutMs"},
          [self](std::string host, std::int64_t port, std::int64_t timeoutMs, pm::Promise promise) {
            self->connect(std::move(host), port, timeoutMs, std::move(promise));
          }),
      pm::makeAsyncFunction("write", {"id", "data"},
                            [self](std::int64_t id, std::string data, pm::Promise promise) {
                              self->write(id, std::move(data), std::move(promise));
                            }),
      pm::makeSyncFunction(
          "ack", {"id", "bytes"},
          [self](std::int64_t id, std::int64_t bytes) { return self->ack(id, bytes); }),
      pm::makeSyncFunction("close", {"id"}, [self](std::int64_t id) { return self->close(id); }),
      pm::OnDestroy{[self] { self->closeAll(); }},
  };
}

std::shared_ptr<SocketConnection> QuorvaneSocketModule::makeConnection(const std::string& host,
                                                                       std::int64_t port) {
  std::lock_guard guard(registryLock);
  if (sockets.size() >= maxSockets) return nullptr;
  // Ids never wrap and are never given twice: once the counter has reached
  // the largest value, no id is left and the connect is refused like a full
  // registry. The largest id given out is therefore one below it.
  if (nextId == std::numeric_limits<std::int64_t>::max()) return nullptr;
  const std::int64_t id = nextId;
  nextId = id + 1;

  const auto port16 = static_cast<std::uint16_t>(port);
  const std::weak_ptr<QuorvaneSocketModule> weakModule = weak_from_this();
  SocketConnection::Emit emit = [weakModule](const std::string& eventName, pm::Payload payload) {
    if (auto module = weakModule.lock()) module->sendEvent(eventName, std::move(payload));
  };
  SocketConnection::OnFinished onFinished = [weakModule, id] {
    auto module = weakModule.lock();
    if (!module) return;
    std::shared_ptr<SocketConnection> removed;  // released after the unlock
    std::lock_guard removalGuard(module->registryLock);
    if (auto entry = module->sockets.find(id); entry != module->sockets.end()) {
      removed = std::move(entry->second);
      module->sockets.erase(entry);
    }
  };
  platform::dispatch::SerialQueue queue(std::string(queueLabelPrefix) + std::to_string(id));
  auto tcp = network->makeConnection(
      endpointHost(host), port16,
      platform::network::Parameters{platform::network::TcpOptions{.noDelay = true}});
  auto connection = std::make_shared<SocketConnection>(id, std::move(tcp), std::move(queue),
                                                       std::move(emit), std::move(onFinished));
  sockets.emplace(id, connection);
  return connection;
}

std::shared_ptr<SocketConnection> QuorvaneSocketModule::lookupConnection(std::int64_t id) {
  std::lock_guard guard(registryLock);
  const auto entry = sockets.find(id);
  return entry == sockets.end() ? nullptr : entry->second;
}

pm::ModuleRegistration quorvaneSocketModuleRegistration(
    std::shared_ptr<platform::network::ConnectionFactory> network) {
  return pm::ModuleRegistration{
      "QuorvaneSocketModule",
      [network =
           std::move(network)](pm::AppContext context) -> std::shared_ptr<pm::NativeModuleBase> {
        return std::make_shared<QuorvaneSocketModule>(std::move(context), network);
      }};
}

}  // namespace quorvane::socket
