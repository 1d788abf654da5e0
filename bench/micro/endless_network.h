#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/network/connection.h"

namespace bench {

// A network whose connections are ready at once and whose every receive
// completes at once with a full chunk of the same bytes, so that what is
// measured on top of it is the socket module's own path alone.
class EndlessNetwork : public platform::network::ConnectionFactory {
 public:
  explicit EndlessNetwork(std::size_t chunkSize);

  std::shared_ptr<platform::network::Connection> makeConnection(
      std::string host, std::uint16_t port, platform::network::Parameters parameters) override;

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> chunk_;
};

}  // namespace bench
