// The limit rows: the least a client must do for each row's work, with
// blocking sockets and the project's codec, and nothing else.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/client/loopback_socket.h"
#include "bench/client/rows.h"
#include "bench/common/pattern.h"
#include "bench/common/stopwatch.h"
#include "platform/foundation/base64.h"

namespace bench::client {

using platform::foundation::base64Decode;
using platform::foundation::base64Encode;

// The clock starts before the socket is built, so the connection's setup is part of the measured
// time. The last receive may run past `bytes`, and the rate is computed from what really arrived.
double limitRead(std::uint16_t port, std::uint64_t bytes) {
  std::vector<std::uint8_t> buffer(65'536);
  std::uint64_t received = 0;
  std::size_t textLength = 0;
  const Stopwatch stopwatch;
  LoopbackSocket socket(port);
  while (received < bytes) {
    const std::size_t size = socket.receive(buffer.data(), buffer.size());
    if (size == 0) throw std::runtime_error("the stream ended early");
    // Each piece is encoded as it arrives, whatever size recv gave it. The summed length is
    // checked after the loop, which gives the encoding a result that is used.
    textLength += base64Encode({buffer.data(), size}).size();
    received += size;
  }
  const double seconds = stopwatch.seconds();
  if (textLength < received) throw std::runtime_error("base64 text shorter than its bytes");
  return static_cast<double>(received) / seconds / 1e6;
}

double limitWrite(std::uint16_t port, std::uint64_t bytes) {
  const std::string text = base64Encode(patternBytes(writeChunkBytes));
  const Stopwatch stopwatch;
  LoopbackSocket socket(port);
  std::uint64_t sent = 0;
  // Only whole chunks are sent: for 100,000 bytes the loop runs twice and sends 131,072, and the
  // rate counts those.
  while (sent < bytes) {
    const auto chunk = base64Decode(text);
    if (!chunk) throw std::runtime_error("the chunk does not decode");
    socket.sendAll(chunk->data(), chunk->size());
    sent += chunk->size();
  }
  char mark = 0;
  // sendAll returns once the kernel has taken the bytes. Waiting for the server's one byte extends
  // the measured time until the server has answered.
  if (socket.receive(&mark, 1) != 1) throw std::runtime_error("no receipt from the server");
  return static_cast<double>(sent) / stopwatch.seconds() / 1e6;
}

double limitChurn(std::uint16_t port, std::uint64_t count, unsigned parallel) {
  std::atomic<std::uint64_t> started{0};
  std::mutex mutex;
  std::string failure;  // guarded by mutex
  const Stopwatch stopwatch;
  std::vector<std::thread> lanes;
  for (unsigned lane = 0; lane < parallel; ++lane) {
    lanes.emplace_back([&] {
      try {
        // fetch_add returns the value before the increment: with a count of 3 and two lanes, the
        // values 0, 1 and 2 each open a connection, and 3 and 4 end the lanes.
        while (started.fetch_add(1) < count) {
          const LoopbackSocket connected(port);  // its destructor closes it
        }
      } catch (const std::runtime_error& error) {
        // An exception that left the thread's function would end the whole process, so it is kept
        // as text for the calling thread. If several lanes fail, the last one's text stays.
        std::lock_guard lock(mutex);
        failure = error.what();
      }
    });
  }
  for (auto& lane : lanes) lane.join();
  if (!failure.empty()) throw std::runtime_error(failure);
  return static_cast<double>(count) / stopwatch.seconds();
}

}  // namespace bench::client
