#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dispatch/serial_queue.h"

namespace platform::network {

// A network error. Its description is the text the system gives for it
// (for example "Connection refused"), used unchanged by whoever reports it.
struct Error {
  std::string description;
};

enum class StateKind { setup, preparing, waiting, ready, failed, cancelled };

// A state of a connection; `waiting` and `failed` carry an error.
struct State {
  StateKind kind;
  std::optional<Error> error;
};

struct TcpOptions {
  bool noDelay = false;
};

// Connection parameters. TLS is not offered: every connection is plain TCP.
struct Parameters {
  TcpOptions tcp;
};

// Bytes to send, shared by reference from whoever made them to the socket.
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Received bytes; the view is valid only during the receive completion.
using ReceivedBytes = std::span<const std::uint8_t>;

// A TCP client connection. Nothing reaches the network before `start`; every
// state report and every completion runs on the queue given to `start`.
// Each receive and each send completes exactly once, also when the
// connection is cancelled or fails while they are outstanding.
class Connection {
 public:
  using StateHandler = std::function<void(const State&)>;
  using ReceiveCompletion = std::function<void(std::optional<ReceivedBytes> content,
                                               bool isComplete, std::optional<Error> error)>;
  using SendCompletion = std::function<void(std::optional<Error> error)>;

  virtual ~Connection() = default;

  // Installs the handler for state reports; an empty handler clears it, after
  // which no state is reported.
  virtual void setStateUpdateHandler(StateHandler handler) = 0;

  // Starts connecting; reports and completions run on `queue` from now on.
  virtual void start(dispatch::SerialQueue queue) = 0;

  // Ends the connection. Outstanding receives and sends complete (with an
  // error); a cancelled connection never reports `ready`. Repeating it has no
  // further effect.
  virtual void cancel() = 0;

  // Reads at least `minimumIncompleteLength` and at most `maximumLength`
  // bytes. At most one receive may be outstanding. A receive issued before
  // `start` waits until the connection is ready.
  virtual void receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                       ReceiveCompletion completion) = 0;

  // Sends `content` as one complete message: its bytes follow earlier sends on
  // the one outgoing stream, and the stream stays open. Sends issued while
  // connecting are held until the connection is ready. The completion runs
  // once the bytes are processed (written, or given up with an error).
  virtual void send(SharedBytes content, SendCompletion completion) = 0;
};

// Makes connections; a test replaces it with a scripted one.
class ConnectionFactory {
 public:
  virtual ~ConnectionFactory() = default;
  virtual std::shared_ptr<Connection> makeConnection(std::string host, std::uint16_t port,
                                                     Parameters parameters) = 0;
};

// Real TCP connections over the dispatch thread pool.
std::shared_ptr<ConnectionFactory> makeTcpConnectionFactory();

}  // namespace platform::network
