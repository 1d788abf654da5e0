// The bridge rows driven natively: every event is handled on the thread that
// sent it, with no queue of its own in between.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/client/rows.h"
#include "bench/common/bridge_host.h"
#include "bench/common/completion.h"
#include "bench/common/decoded_length.h"
#include "bench/common/pattern.h"
#include "bench/common/stopwatch.h"
#include "platform/foundation/base64.h"
#include "socket/events.h"

namespace bench::client {

using platform::modules::BundleValue;
using platform::modules::Payload;
using quorvane::socket::onCloseEvent;
using quorvane::socket::onDataEvent;

namespace {

constexpr std::chrono::seconds rowTimeout(rowTimeoutSeconds);

// Writes kept in flight at once by the write rows, 1 MiB of data.
constexpr std::ptrdiff_t writesInFlight = 16;

void check(const std::string& failure) {
  if (!failure.empty()) throw std::runtime_error(failure);
}

}  // namespace

double nativeRead(std::uint16_t port, std::uint64_t bytes) {
  Completion done;
  std::uint64_t received = 0;  // touched only on the connection's queue
  BridgeHost host([&](BridgeHost& bridge, const std::string& event, const Payload& payload) {
    if (event == onDataEvent) {
      const std::size_t size = decodedLength(payloadData(payload));
      bridge.ack(payloadId(payload), static_cast<std::int64_t>(size));
      received += size;
      if (received >= bytes) done.succeed();
    } else {
      done.fail(event + " before every byte arrived");
    }
  });
  const Stopwatch stopwatch;
  host.connect(port, [&](std::int64_t, const std::string& failure) {
    if (!failure.empty()) done.fail(failure);
  });
  check(done.wait(rowTimeout));
  return static_cast<double>(bytes) / stopwatch.seconds() / 1e6;
}

double nativeWrite(std::uint16_t port, std::uint64_t bytes) {
  const std::string text = platform::foundation::base64Encode(patternBytes(writeChunkBytes));
  const std::uint64_t chunks = (bytes + writeChunkBytes - 1) / writeChunkBytes;
  Completion connected;
  Completion received;
  std::atomic<std::int64_t> connectionId{0};
  // A write may start while fewer than writesInFlight are unresolved. Shared
  // with the write promises, which may resolve after the receipt.
  const auto slots = std::make_shared<std::counting_semaphore<writesInFlight>>(writesInFlight);

  // The server's one byte of receipt is the only data on this connection.
  BridgeHost host([&](BridgeHost&, const std::string& event, const Payload&) {
    if (event == onDataEvent) {
      received.succeed();
    } else {
      received.fail(event + " before the server received every byte");
    }
  });
  const Stopwatch stopwatch;
  host.connect(port, [&](std::int64_t id, const std::string& failure) {
    if (!failure.empty()) return connected.fail(failure);
    connectionId = id;
    connected.succeed();
  });
  check(connected.wait(rowTimeout));
  // This thread plays the bundle's thread: the module decodes each chunk on
  // the caller's thread, while earlier chunks are being sent.
  const std::vector<BundleValue> arguments{BundleValue(connectionId.load()), BundleValue(text)};
  for (std::uint64_t chunk = 0; chunk < chunks; ++chunk) {
    if (!slots->try_acquire_for(rowTimeout)) throw std::runtime_error("a write never resolved");
    host.write(arguments, [slots] { slots->release(); });
  }
  check(received.wait(rowTimeout));
  const double seconds = stopwatch.seconds();
  host.close(connectionId);
  return static_cast<double>(chunks * writeChunkBytes) / seconds / 1e6;
}

double nativeChurn(std::uint16_t port, std::uint64_t count, unsigned parallel) {
  Completion done;
  std::atomic<std::uint64_t> started{0};
  std::atomic<std::uint64_t> closed{0};
  std::function<void()> connectNext;
  BridgeHost host([&](BridgeHost&, const std::string& event, const Payload&) {
    if (event != onCloseEvent) return done.fail(event + " during churn");
    if (closed.fetch_add(1) + 1 == count) return done.succeed();
    connectNext();
  });
  // Each lane connects, closes once connected, and connects again once the
  // close is reported.
  connectNext = [&] {
    if (started.fetch_add(1) >= count) return;
    host.connect(port, [&](std::int64_t id, const std::string& failure) {
      if (!failure.empty()) return done.fail(failure);
      host.close(id);
    });
  };
  const Stopwatch stopwatch;
  for (unsigned lane = 0; lane < parallel; ++lane) connectNext();
  check(done.wait(rowTimeout));
  return static_cast<double>(count) / stopwatch.seconds();
}

}  // namespace bench::client
