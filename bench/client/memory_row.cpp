// The memory row: connections that the bundle stops acknowledging fill their
// receive window and pause; what they cost is the peak resident set above
// that of the idle module.
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "bench/client/resident_memory.h"
#include "bench/client/rows.h"
#include "bench/common/bridge_host.h"
#include "bench/common/completion.h"
#include "bench/common/decoded_length.h"
#include "platform/dispatch/serial_queue.h"
#include "socket/events.h"
#include "socket/limits.h"

namespace bench::client {

using platform::modules::Payload;

namespace {

// Starts the dispatch pool, which exists in any process that runs modules,
// so that it counts as part of the idle module.
void startDispatchPool() {
  Completion ran;
  platform::dispatch::SerialQueue("bench.warm-up").async([&ran] { ran.succeed(); });
  if (!ran.wait(std::chrono::seconds(10)).empty())
    throw std::runtime_error("the pool is not running");
}

}  // namespace

double nativeMemory(std::uint16_t port, unsigned connections) {
  std::mutex mutex;
  std::map<std::int64_t, std::int64_t> unacked;  // guarded by mutex
  unsigned paused = 0;                           // guarded by mutex
  Completion allPaused;
  BridgeHost host([&](BridgeHost&, const std::string& event, const Payload& payload) {
    if (event != quorvane::socket::onDataEvent) return allPaused.fail(event + " while holding");
    const auto size = static_cast<std::int64_t>(decodedLength(payloadData(payload)));
    std::lock_guard lock(mutex);
    std::int64_t& count = unacked[payloadId(payload)];
    const bool wasReading = count <= quorvane::socket::maxUnackedBytes;
    count += size;
    if (wasReading && count > quorvane::socket::maxUnackedBytes && ++paused == connections) {
      allPaused.succeed();
    }
  });
  startDispatchPool();
  const std::uint64_t idle = residentBytes();
  resetPeakResident();

  for (unsigned i = 0; i < connections; ++i) {
    host.connect(port, [&](std::int64_t, const std::string& failure) {
      if (!failure.empty()) allPaused.fail(failure);
    });
  }
  const std::string failure = allPaused.wait(std::chrono::seconds(rowTimeoutSeconds));
  if (!failure.empty()) throw std::runtime_error(failure);
  // A paused connection issues no further read; the wait lets the last
  // deliveries finish so that everything they allocated is counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::uint64_t peak = peakResidentBytes();
  return static_cast<double>(peak - idle) / (1 << 20);
}

}  // namespace bench::client
