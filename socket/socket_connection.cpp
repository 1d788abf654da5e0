/*
 * Ends a connection and gives out its pending connect completion. `finish` reports the end through
 * `emit`, and `isFinished` turns a repeated call into a no-op; `endConnection` is the silent part,
 * shared with paths that report in another way.
 */
#include "socket/socket_connection.h"

#include <utility>

#include "platform/dispatch/queue_check.h"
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
  platform::dispatch::checkOnQueue(queue);
  isFinished = true;
  connection->setStateUpdateHandler({});
  connection->cancel();
  onFinished();
}

void SocketConnection::finish(const std::optional<std::string>& errorText) {
  platform::dispatch::checkOnQueue(queue);
  if (isFinished) return;
  // Teardown comes first, so `onFinished` has run before an event goes out; "onError" then
  // precedes "onClose".
  endConnection();
  if (errorText) emit(onErrorEvent, errorPayload(id, *errorText));
  emit(onCloseEvent, closePayload(id));
}

// The caller checks that a completion is pending. Moving it out leaves the optional engaged, so
// the reset is what marks the connect as settled.
SocketConnection::ConnectCompletion SocketConnection::takeConnectCompletion() {
  platform::dispatch::checkOnQueue(queue);
  ConnectCompletion completion = std::move(*connectCompletion);
  connectCompletion.reset();
  return completion;
}

}  // namespace quorvane::socket
