// One "onData" through the socket module, from the network's read completion
// to the host's handler: encoding, the event payload, the event gate and the
// handler's acknowledgement, which lets the connection issue its next read.
// The flow runs on by itself; each iteration waits for one more event, so
// the time per iteration is the cost of one event in the steady state.
#include <benchmark/benchmark.h>

#include <semaphore>

#include "bench/common/bridge_host.h"
#include "bench/common/completion.h"
#include "bench/common/decoded_length.h"
#include "bench/micro/endless_network.h"
#include "socket/events.h"

namespace {

void BM_OnDataEventPath(benchmark::State& state) {
  std::counting_semaphore<> delivered(0);
  bench::Completion closed;
  std::atomic<bool> stopping{false};
  std::atomic<std::int64_t> connectedId{0};
  {
    bench::BridgeHost host(
        [&](bench::BridgeHost& bridge, const std::string& event,
            const platform::modules::Payload& payload) {
          if (event != quorvane::socket::onDataEvent) return closed.succeed();
          if (stopping) return;
          const auto size = bench::decodedLength(bench::payloadData(payload));
          bridge.ack(bench::payloadId(payload), static_cast<std::int64_t>(size));
          delivered.release();
        },
        std::make_shared<bench::EndlessNetwork>(static_cast<std::size_t>(state.range(0))));
    // The endless network ignores the address.
    host.connect(9, [&](std::int64_t id, const std::string& failure) {
      if (failure.empty()) connectedId = id;
      delivered.release();
    });
    delivered.acquire();
    if (connectedId == 0) return state.SkipWithError("connect failed");
    delivered.acquire();
    for (auto _ : state) delivered.acquire();
    stopping = true;
    host.close(connectedId);
    closed.wait(std::chrono::seconds(10));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_OnDataEventPath)->Arg(65'536)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
