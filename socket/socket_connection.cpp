#include "socket/socket_connection.h"

#include <utility>

#include "socket/events.h"

namespace quorvane::socket {

SocketConnection::SocketConnection(std::int64_t id,
                                   std::shared_ptr<platform::network::Connection> connection,
                                   platform::dispatch::SerialQueue queue, Emit emit,
                                   OnFinished onFinished)
    : id(id),
      connection(std::move(connection)),
      queue(std::move(queue)),
      emit(std::move(emit)),
      onFinished(std::move(onFinished)) {}

void SocketConnection::endConnection() {
  isFinished = true;
  connection->setStateUpdateHandler({});
  connection->cancel();
  onFinished();
}

void SocketConnection::finish(const std::optional<std::string>& errorText) {
  if (isFinished) return;
  endConnection();
  if (errorText) emit(onErrorEvent, errorPayload(id, *errorText));
  emit(onCloseEvent, closePayload(id));
}

SocketConnection::ConnectCompletion SocketConnection::takeConnectCompletion() {
  ConnectCompletion completion = std::move(*connectCompletion);
  connectCompletion.reset();
  return completion;
}

}  // namespace quorvane::socket
