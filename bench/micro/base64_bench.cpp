// The codec on one core; both directions count the raw bytes per second.
#include <benchmark/benchmark.h>

#include "bench/common/pattern.h"
#include "platform/foundation/base64.h"

namespace {

// The input is built before the timed loop, and DoNotOptimize keeps the compiler from dropping the
// unused result.
void BM_Base64Encode(benchmark::State& state) {
  const auto bytes = bench::patternBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string text = platform::foundation::base64Encode(bytes);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Base64Decode(benchmark::State& state) {
  const std::string text = platform::foundation::base64Encode(
      bench::patternBytes(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    auto bytes = platform::foundation::base64Decode(text);
    benchmark::DoNotOptimize(bytes->data());
  }
  // Counts the decoded bytes, not the base64 text, which is about a third longer, so both
  // directions can be compared.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The driver's table takes only the 65536 runs, found by name and size.
BENCHMARK(BM_Base64Encode)->Arg(65'536)->Arg(1'024);
BENCHMARK(BM_Base64Decode)->Arg(65'536)->Arg(1'024);

}  // namespace
