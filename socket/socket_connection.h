#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/serial_queue.h"
#include "platform/modules/values.h"
#include "platform/network/connection.h"

namespace quorvane::socket {

// One TCP client connection of the socket module. Its variable fields are
// read and changed only on its own serial `queue`, which the operations that
// run there check in debug and sanitizer builds; the registry of the module
// owns it, and a connection reaches the module only through `emit` and
// `onFinished`, which hold the module weakly. Others see only its `id`.
class SocketConnection : public std::enable_shared_from_this<SocketConnection> {
 public:
  using Emit = std::function<void(const std::string& eventName, platform::modules::Payload)>;
  using OnFinished = std::function<void()>;
  // Called once: without a reason when the connection is ready, with one when
  // connecting failed.
  using ConnectCompletion = std::function<void(std::optional<std::string> reason)>;
  using WriteCompletion = std::function<void()>;

  SocketConnection(std::int64_t id, std::shared_ptr<platform::network::Connection> connection,
                   platform::dispatch::SerialQueue queue, Emit emit, OnFinished onFinished);

  SocketConnection(const SocketConnection&) = delete;
  SocketConnection& operator=(const SocketConnection&) = delete;

  // Any thread: each hands one work item to `queue` and returns.
  void scheduleConnect(std::int64_t timeoutMs, ConnectCompletion completion);
  void scheduleAck(std::int64_t bytes);
  void scheduleWrite(platform::network::SharedBytes bytes, WriteCompletion completion);
  void scheduleClose();

  const std::int64_t id;

 private:
  const std::shared_ptr<platform::network::Connection> connection;
  const platform::dispatch::SerialQueue queue;
  const Emit emit;
  const OnFinished onFinished;

  // Everything below runs on `queue`.
  void beginConnect(std::int64_t timeoutMs, ConnectCompletion completion);
  void handleStateUpdate(const platform::network::State& state);
  void failConnect(const std::string& text);
  void resumeReading();
  void handleReceive(std::optional<platform::network::ReceivedBytes> content, bool isComplete,
                     const std::optional<platform::network::Error>& error);
  void applyAck(std::int64_t bytes);
  void performWrite(const platform::network::SharedBytes& bytes, const WriteCompletion& completion);
  void performClose();
  void finish(const std::optional<std::string>& errorText);
  // The steps every terminal path takes, in this order, before it reports
  // anything: mark finished, stop state reports, cancel, leave the registry.
  void endConnection();

  // Takes the pending connect completion out of `connectCompletion`, so that
  // whoever settles the connect settles it once.
  ConnectCompletion takeConnectCompletion();

  std::int64_t unackedBytes = 0;
  bool isReceiving = false;
  bool isFinished = false;
  std::optional<ConnectCompletion> connectCompletion;
};

}  // namespace quorvane::socket
