// "ack": the bundle's credit for received bytes it has consumed.

#include <algorithm>

#include "platform/dispatch/queue_check.h"
#include "socket/quorvane_socket_module.h"

namespace quorvane::socket {

platform::modules::OptionalEmpty QuorvaneSocketModule::ack(std::int64_t id, std::int64_t bytes) {
  const auto connection = lookupConnection(id);
  if (!connection) return std::nullopt;
  connection->scheduleAck(bytes);
  return std::monostate{};
}

void SocketConnection::scheduleAck(std::int64_t bytes) {
  queue.async([self = shared_from_this(), bytes] { self->applyAck(bytes); });
}

void SocketConnection::applyAck(std::int64_t bytes) {
  platform::dispatch::checkOnQueue(queue);
  // A negative credit counts as none; the count never drops below zero, and
  // both values are non-negative, so the difference cannot overflow.
  const std::int64_t credit = std::max<std::int64_t>(bytes, 0);
  unackedBytes = std::max<std::int64_t>(unackedBytes - credit, 0);
  resumeReading();
}

}  // namespace quorvane::socket
