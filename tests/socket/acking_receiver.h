#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "tests/socket/socket_test_support.h"

namespace socket_test {

// Plays a bundle that consumes "onData" as it arrives: it decodes each chunk
// on the sending thread, keeps the bytes per id and, while acking is on,
// acknowledges them there and then.
class AckingReceiver {
 public:
  explicit AckingReceiver(TestHost& host, bool acking = true);

  void setAcking(bool acking) { acking_ = acking; }
  Bytes bytes(std::int64_t id) const;
  std::size_t count(std::int64_t id) const;
  // Bytes delivered and not acknowledged by this receiver.
  std::size_t unacknowledged(std::int64_t id) const;
  // Acknowledges everything received so far.
  void ackAll(std::int64_t id);

 private:
  void receive(const RecordedEvent& event);

  TestHost& host_;
  std::atomic<bool> acking_;
  mutable std::mutex mutex_;
  std::map<std::int64_t, Bytes> received_;
  std::map<std::int64_t, std::size_t> acknowledged_;
};

// The byte at `offset` of the test streams that servers send.
std::uint8_t streamByte(std::size_t offset);
Bytes streamBytes(std::size_t from, std::size_t count);

}  // namespace socket_test
