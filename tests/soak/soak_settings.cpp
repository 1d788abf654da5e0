/*
 * Builds the soak settings from environment variables and renders them as one line of text. Every
 * variable goes through the same numeric parser, with the struct's own default as the fallback for
 * all but the seed. The seed is settled in a second step, after parsing.
 */
#include "tests/soak/soak_settings.h"

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace soak {

namespace {

// The value of a numeric environment variable, or `fallback` when unset.
std::int64_t numberFrom(const char* name, std::int64_t fallback, std::int64_t minimum) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  // Parsing stops at the first character that is not part of the number, so "12x" leaves end at
  // the 'x' and is refused, as is 0 where the minimum is 1.
  if (*end != '\0' || value < minimum) {
    throw std::invalid_argument(std::string(name) + " must be a number of at least " +
                                std::to_string(minimum));
  }
  return value;
}

}  // namespace

SoakSettings SoakSettings::fromEnvironment() {
  SoakSettings settings;
  settings.rounds = static_cast<int>(numberFrom("QUORVANE_SOAK_ROUNDS", settings.rounds, 1));
  settings.duration =
      std::chrono::seconds(numberFrom("QUORVANE_SOAK_SECONDS", settings.duration.count(), 1));
  settings.workers = static_cast<int>(numberFrom("QUORVANE_SOAK_WORKERS", settings.workers, 1));
  settings.stepsPerWorker =
      static_cast<int>(numberFrom("QUORVANE_SOAK_STEPS", settings.stepsPerWorker, 1));
  settings.hangLimit =
      std::chrono::seconds(numberFrom("QUORVANE_SOAK_HANG_SECONDS", settings.hangLimit.count(), 1));
  settings.seed = static_cast<std::uint64_t>(numberFrom("QUORVANE_SOAK_SEED", 0, 0));
  // Setting the low bit keeps a drawn seed from being 0, so the value describe() prints can be
  // passed back in to get the same seed.
  if (settings.seed == 0) settings.seed = std::random_device()() | 1;
  return settings;
}

std::string SoakSettings::describe() const {
  return "rounds<=" + std::to_string(rounds) + " seconds<=" + std::to_string(duration.count()) +
         " workers=" + std::to_string(workers) + " steps=" + std::to_string(stepsPerWorker) +
         " seed=" + std::to_string(seed);
}

}  // namespace soak
