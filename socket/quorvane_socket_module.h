#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/dispatch/lock.h"
#include "platform/modules/definition.h"
#include "platform/modules/native_module.h"
#include "platform/modules/promise.h"
#include "platform/network/connection.h"
#include "socket/socket_connection.h"

namespace quorvane::socket {

// The native module "QuorvaneSocket": plain TCP client connections for the
// bundle. It keeps the registry of its live connections; everything that
// changes a connection runs on that connection's own queue.
class QuorvaneSocketModule : public platform::modules::NativeModuleBase,
                             public std::enable_shared_from_this<QuorvaneSocketModule> {
 public:
  QuorvaneSocketModule(platform::modules::AppContext context,
                       std::shared_ptr<platform::network::ConnectionFactory> network);

  platform::modules::ModuleDefinition definition() override;

  // The bodies of the module's functions and of its destroy hook.
  void connect(std::string host, std::int64_t port, std::int64_t timeoutMs,
               platform::modules::Promise promise);
  void write(std::int64_t id, std::string data, platform::modules::Promise promise);
  platform::modules::OptionalEmpty ack(std::int64_t id, std::int64_t bytes);
  platform::modules::OptionalEmpty close(std::int64_t id);
  void closeAll();

  // The message of the first argument check that fails, or nullopt.
  static std::optional<std::string> validateConnectArguments(const std::string& host,
                                                             std::int64_t port,
                                                             std::int64_t timeoutMs);

 private:
  std::shared_ptr<SocketConnection> makeConnection(const std::string& host, std::int64_t port);
  std::shared_ptr<SocketConnection> lookupConnection(std::int64_t id);

  platform::dispatch::Lock registryLock;
  // Guarded by registryLock.
  std::unordered_map<std::int64_t, std::shared_ptr<SocketConnection>> sockets;
  std::int64_t nextId = 1;
  // Makes the network connection of each socket.
  const std::shared_ptr<platform::network::ConnectionFactory> network;
};

// How the runtime's module list names and creates the module, whose sockets
// `network` makes.
platform::modules::ModuleRegistration quorvaneSocketModuleRegistration(
    std::shared_ptr<platform::network::ConnectionFactory> network);

}  // namespace quorvane::socket
