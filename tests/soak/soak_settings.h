#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace soak {

// How long and how hard the soak test runs. The defaults are the short
// setting for CTest; a long local soak sets, for example,
//   QUORVANE_SOAK_ROUNDS=2000 QUORVANE_SOAK_SECONDS=3600 QUORVANE_SOAK_STEPS=400
// (see /work/notes/soak-readme.md).
struct SoakSettings {
  int rounds = 8;                      // QUORVANE_SOAK_ROUNDS: at most this many
  std::chrono::seconds duration{15};   // QUORVANE_SOAK_SECONDS: no round starts later
  int workers = 4;                     // QUORVANE_SOAK_WORKERS
  int stepsPerWorker = 200;            // QUORVANE_SOAK_STEPS
  std::uint64_t seed = 0;              // QUORVANE_SOAK_SEED; 0 picks one
  std::chrono::seconds hangLimit{60};  // QUORVANE_SOAK_HANG_SECONDS: longest wait

  static SoakSettings fromEnvironment();
  std::string describe() const;
};

}  // namespace soak
