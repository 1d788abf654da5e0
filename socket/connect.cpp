// The body of "connect": argument checks, the registry limit and the connect
// completion that settles the promise.

#include <string>
#include <utility>

#include "platform/foundation/text.h"
#include "socket/limits.h"
#include "socket/quorvane_socket_module.h"

namespace quorvane::socket {

std::optional<std::string> QuorvaneSocketModule::validateConnectArguments(const std::string& host,
                                                                          std::int64_t port,
                                                                          std::int64_t timeoutMs) {
  // Space separators and tabs at the ends do not count; line breaks do.
  if (platform::foundation::trimmingWhitespace(host).empty()) return "connect: host is empty";
  if (port < 1 || port > 65535) {
    return "connect: port " + std::to_string(port) + " is outside 1-65535";
  }
  if (timeoutMs <= 0) {
    return "connect: timeoutMs must be positive, got " + std::to_string(timeoutMs);
  }
  return std::nullopt;
}

void QuorvaneSocketModule::connect(std::string host, std::int64_t port, std::int64_t timeoutMs,
                                   platform::modules::Promise promise) {
  if (auto message = validateConnectArguments(host, port, timeoutMs)) {
    promise.reject("ERR_SOCKET_ARGS", std::move(*message));
    return;
  }
  auto connection = makeConnection(host, port);
  if (!connection) {
    promise.reject("ERR_SOCKET_LIMIT",
                   "Too many open sockets (" + std::to_string(maxSockets) + "); close one first");
    return;
  }
  // Holds the connection until the connect is settled; the message quotes the
  // host as the bundle passed it, brackets and spaces included.
  SocketConnection::ConnectCompletion completion = [promise, host, port,
                                                    connection](std::optional<std::string> reason) {
    if (!reason) {
      promise.resolve(connection->id);
      return;
    }
    promise.reject("ERR_SOCKET_CONNECT",
                   "Could not connect to " + host + ":" + std::to_string(port) + ": " + *reason);
  };
  connection->scheduleConnect(timeoutMs, std::move(completion));
}

}  // namespace quorvane::socket
