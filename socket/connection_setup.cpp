// Connecting, state reports and reading.

#include <string>
#include <utility>

#include "platform/dispatch/dispatch_time.h"
#include "platform/dispatch/queue_check.h"
#include "platform/foundation/base64.h"
#include "socket/events.h"
#include "socket/limits.h"
#include "socket/socket_connection.h"

namespace quorvane::socket {

using platform::network::Error;
using platform::network::ReceivedBytes;
using platform::network::State;
using platform::network::StateKind;

void SocketConnection::scheduleConnect(std::int64_t timeoutMs, ConnectCompletion completion) {
  // The completion holds this connection strongly, so the weak reference
  // still resolves when the hand-over runs.
  queue.async([weakSelf = weak_from_this(), timeoutMs, completion = std::move(completion)] {
    if (auto self = weakSelf.lock()) self->beginConnect(timeoutMs, completion);
  });
}

void SocketConnection::beginConnect(std::int64_t timeoutMs, ConnectCompletion completion) {
  platform::dispatch::checkOnQueue(queue);
  connectCompletion = std::move(completion);
  connection->setStateUpdateHandler([weakSelf = weak_from_this()](const State& state) {
    if (auto self = weakSelf.lock()) self->handleStateUpdate(state);
  });
  connection->start(queue);
  // Saturating: a timeout too large to represent never comes due.
  const auto deadline = platform::dispatch::DispatchTime::now().advancedByMilliseconds(timeoutMs);
  // Never cancelled: once the connect has settled, failConnect does nothing.
  queue.asyncAfter(deadline, [weakSelf = weak_from_this(), timeoutMs] {
    if (auto self = weakSelf.lock()) {
      self->failConnect("timed out after " + std::to_string(timeoutMs) + " ms");
    }
  });
}

void SocketConnection::handleStateUpdate(const State& state) {
  platform::dispatch::checkOnQueue(queue);
  switch (state.kind) {
    case StateKind::waiting:
    case StateKind::failed: {
      // A waiting connection is not left to wait for a better path.
      const std::string text = state.error ? state.error->description : std::string();
      if (connectCompletion) {
        failConnect(text);
      } else {
        finish(text);
      }
      return;
    }
    case StateKind::ready:
      if (!connectCompletion) return;
      takeConnectCompletion()(std::nullopt);
      resumeReading();
      return;
    case StateKind::cancelled:
      // Only a cancel from outside reaches here: "onClose" alone, and a
      // pending connect is left to its timer.
      finish(std::nullopt);
      return;
    case StateKind::setup:
    case StateKind::preparing:
      return;
  }
}

void SocketConnection::failConnect(const std::string& text) {
  platform::dispatch::checkOnQueue(queue);
  if (!connectCompletion) return;
  const ConnectCompletion completion = takeConnectCompletion();
  // Also when a failed send or an outside cancel has finished the connection
  // already: the repeated steps change nothing.
  endConnection();
  completion(text);
}

void SocketConnection::resumeReading() {
  platform::dispatch::checkOnQueue(queue);
  if (isFinished || isReceiving || connectCompletion || unackedBytes > maxUnackedBytes) return;
  isReceiving = true;
  connection->receive(1, maxReadLength,
                      [weakSelf = weak_from_this()](std::optional<ReceivedBytes> content,
                                                    bool isComplete, std::optional<Error> error) {
                        if (auto self = weakSelf.lock()) {
                          self->handleReceive(content, isComplete, error);
                        }
                      });
}

void SocketConnection::handleReceive(std::optional<ReceivedBytes> content, bool isComplete,
                                     const std::optional<Error>& error) {
  platform::dispatch::checkOnQueue(queue);
  isReceiving = false;
  if (isFinished) return;
  if (content && !content->empty()) {
    unackedBytes += static_cast<std::int64_t>(content->size());
    emit(onDataEvent, dataPayload(id, platform::foundation::base64Encode(*content)));
  }
  if (error) {
    finish(error->description);
  } else if (isComplete) {
    finish(std::nullopt);
  } else {
    resumeReading();
  }
}

}  // namespace quorvane::socket
