#include <memory>
#include <string>
#include <utility>

#include "platform/network/connection.h"
#include "platform/network/tcp_connection_core.h"

namespace platform::network {

namespace {

// The handle that users hold. Letting go of it clears the state handler and
// cancels: the socket closes, and operations still outstanding complete with
// an error on the queue (or, if the connection was never started, are
// released without being called).
class TcpConnection final : public Connection {
 public:
  TcpConnection(std::string host, std::uint16_t port, Parameters parameters)
      : core_(std::make_shared<TcpConnectionCore>(std::move(host), port, parameters)) {}

  ~TcpConnection() override {
    core_->setStateUpdateHandler(nullptr);
    core_->cancel();
  }

  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  void setStateUpdateHandler(StateHandler handler) override {
    core_->setStateUpdateHandler(std::move(handler));
  }
  void start(dispatch::SerialQueue queue) override { core_->start(std::move(queue)); }
  void cancel() override { core_->cancel(); }
  void receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
               ReceiveCompletion completion) override {
    core_->receive(minimumIncompleteLength, maximumLength, std::move(completion));
  }
  void send(SharedBytes content, SendCompletion completion) override {
    core_->send(std::move(content), std::move(completion));
  }

 private:
  std::shared_ptr<TcpConnectionCore> core_;
};

class TcpConnectionFactory final : public ConnectionFactory {
 public:
  std::shared_ptr<Connection> makeConnection(std::string host, std::uint16_t port,
                                             Parameters parameters) override {
    return std::make_shared<TcpConnection>(std::move(host), port, parameters);
  }
};

}  // namespace

std::shared_ptr<ConnectionFactory> makeTcpConnectionFactory() {
  return std::make_shared<TcpConnectionFactory>();
}

}  // namespace platform::network
