// "write": base64 from the bundle, sent as one message on the connection.

#include <memory>
#include <utility>
#include <vector>

#include "platform/dispatch/queue_check.h"
#include "platform/foundation/base64.h"
#include "socket/quorvane_socket_module.h"

namespace quorvane::socket {

void QuorvaneSocketModule::write(std::int64_t id, std::string data,
                                 platform::modules::Promise promise) {
  auto decoded = platform::foundation::base64Decode(data);
  // The text is not needed once decoded: a large one is not held while its
  // bytes are sent.
  std::string().swap(data);
  if (!decoded) {
    promise.reject("ERR_SOCKET_ARGS", "write: data is not base64");
    return;
  }
  auto connection = lookupConnection(id);
  if (!connection) {
    promise.resolve();
    return;
  }
  // The decoded buffer is moved, not copied, into the one shared buffer that
  // travels to the network's send.
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*decoded));
  connection->scheduleWrite(std::move(bytes), [promise] { promise.resolve(); });
}

void SocketConnection::scheduleWrite(platform::network::SharedBytes bytes,
                                     WriteCompletion completion) {
  queue.async([self = shared_from_this(), bytes = std::move(bytes),
               completion = std::move(completion)] { self->performWrite(bytes, completion); });
}

void SocketConnection::performWrite(const platform::network::SharedBytes& bytes,
                                    const WriteCompletion& completion) {
  platform::dispatch::checkOnQueue(queue);
  if (isFinished) {
    completion();
    return;
  }
  // Sent also while connecting; the network holds it until the connection is
  // ready. The promise resolves once the bytes are processed, even on failure.
  connection->send(bytes, [self = shared_from_this(),
                           completion](std::optional<platform::network::Error> error) {
    if (error) self->finish(error->description);
    completion();
  });
}

}  // namespace quorvane::socket
