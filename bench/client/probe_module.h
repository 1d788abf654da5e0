#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "bench/common/completion.h"
#include "platform/modules/native_module.h"

namespace bench::client {

// What a benchmark bundle reports through the native module "BenchProbe":
// `begin()` right before its work starts, `done(amount)` when it has finished
// and `fail(message)` when it cannot. The times are taken natively, when the
// calls arrive.
struct ProbeReport {
  Completion finished;
  // Written on the JavaScript thread before `finished` is settled.
  std::chrono::steady_clock::time_point begun;
  std::chrono::steady_clock::time_point ended;
  double amount = 0;
};

platform::modules::ModuleRegistration benchProbeRegistration(std::shared_ptr<ProbeReport> report);

}  // namespace bench::client
