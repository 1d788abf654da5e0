#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/modules/module_instance.h"
#include "platform/network/connection.h"

namespace bench {

// Plays the bundle for the socket module as leanly as possible: it records
// nothing and hands each event to one handler on the thread that sent it, so
// that the handler can count and acknowledge in place, at the rate data
// arrives.
class BridgeHost {
 public:
  using EventHandler = std::function<void(BridgeHost& host, const std::string& eventName,
                                          const platform::modules::Payload& payload)>;
  // Called with the connection id, or with 0 and the reason connecting failed.
  using ConnectDone = std::function<void(std::int64_t id, const std::string& failure)>;
  using WriteDone = std::function<void()>;

  explicit BridgeHost(EventHandler onEvent,
                      std::shared_ptr<platform::network::ConnectionFactory> network =
                          platform::network::makeTcpConnectionFactory());

  void connect(std::uint16_t port, ConnectDone done);
  // `arguments` are the id and the base64 text, as the bundle passes them.
  void write(const std::vector<platform::modules::BundleValue>& arguments, WriteDone done);
  void ack(std::int64_t id, std::int64_t bytes);
  void close(std::int64_t id);

 private:
  platform::modules::ModuleInstance module_;
};

// The "id" of an event payload.
std::int64_t payloadId(const platform::modules::Payload& payload);
// The "data" of an "onData" payload.
const std::string& payloadData(const platform::modules::Payload& payload);

}  // namespace bench
