/*
 * Collects the bytes of "onData" events per connection id, beside a tally of how many were
 * acknowledged. A listener on the host feeds both maps under one mutex and the readers compare
 * them under the same mutex, while "ack" calls go out after it is released. The free functions
 * produce a byte stream that depends on the offset alone.
 */
#include "tests/socket/acking_receiver.h"

namespace socket_test {

// The listener captures this, so the receiver must stay alive as long as the host delivers events.
AckingReceiver::AckingReceiver(TestHost& host, bool acking) : host_(host), acking_(acking) {
  host_.setEventListener([this](const RecordedEvent& event) { receive(event); });
}

void AckingReceiver::receive(const RecordedEvent& event) {
  if (event.name != "onData") return;
  const auto id = *idOf(event);
  const Bytes chunk = decodedData(event);
  bool ack = false;
  {
    std::lock_guard lock(mutex_);
    auto& bytes = received_[id];
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    if (acking_) {
      // Counted before the host is called, so anything the ack sets off already sees this chunk as
      // acknowledged.
      acknowledged_[id] += chunk.size();
      ack = true;
    }
  }
  if (ack) host_.callSync("ack", {id, static_cast<std::int64_t>(chunk.size())});
}

Bytes AckingReceiver::bytes(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  const auto found = received_.find(id);
  return found == received_.end() ? Bytes{} : found->second;
}

std::size_t AckingReceiver::count(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  const auto found = received_.find(id);
  return found == received_.end() ? 0 : found->second.size();
}

std::size_t AckingReceiver::unacknowledged(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  const auto found = received_.find(id);
  const std::size_t total = found == received_.end() ? 0 : found->second.size();
  const auto acked = acknowledged_.find(id);
  // With 100 bytes received and 60 acknowledged this gives 40; an id in neither map gives 0.
  return total - (acked == acknowledged_.end() ? 0 : acked->second);
}

void AckingReceiver::ackAll(std::int64_t id) {
  std::size_t outstanding = 0;
  {
    std::lock_guard lock(mutex_);
    // An id without data gets empty entries here, and the call below then acknowledges 0 bytes.
    outstanding = received_[id].size() - acknowledged_[id];
    acknowledged_[id] += outstanding;
  }
  host_.callSync("ack", {id, static_cast<std::int64_t>(outstanding)});
}

std::uint8_t streamByte(std::size_t offset) {
  // A hash of the offset: not periodic, so a lost or repeated run shows.
  std::uint64_t x = offset;
  x ^= x >> 17;
  x *= 0xed5ad4bbu;
  x ^= x >> 11;
  x *= 0xac4c1b51u;
  x ^= x >> 15;
  return static_cast<std::uint8_t>(x);
}

// Any slice can be rebuilt on its own: streamBytes(4, 6) equals the last six bytes of
// streamBytes(0, 10).
Bytes streamBytes(std::size_t from, std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = streamByte(from + i);
  return bytes;
}

}  // namespace socket_test
