// "close" and the destroy hook's closeAll.

#include <vector>

#include "platform/dispatch/queue_check.h"
#include "socket/quorvane_socket_module.h"

namespace quorvane::socket {

platform::modules::OptionalEmpty QuorvaneSocketModule::close(std::int64_t id) {
  const auto connection = lookupConnection(id);
  if (!connection) return std::nullopt;
  connection->scheduleClose();
  return std::monostate{};
}

void QuorvaneSocketModule::closeAll() {
  std::vector<std::shared_ptr<SocketConnection>> snapshot;
  {
    std::lock_guard guard(registryLock);
    snapshot.reserve(sockets.size());
    for (const auto& entry : sockets) snapshot.push_back(entry.second);
  }
  // The registry empties as each close runs on its own queue.
  for (const auto& connection : snapshot) connection->scheduleClose();
}

void SocketConnection::scheduleClose() {
  queue.async([self = shared_from_this()] { self->performClose(); });
}

// A close while connecting settles the connect as any failed connect does,
// with no event; otherwise the connection ends as on the peer's end of stream.
void SocketConnection::performClose() {
  platform::dispatch::checkOnQueue(queue);
  if (connectCompletion) {
    failConnect("closed while connecting");
    return;
  }
  finish(std::nullopt);
}

}  // namespace quorvane::socket
