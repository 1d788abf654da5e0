#pragma once

#include <cstdint>

namespace bench::client {

// The process's resident set now and its peak since the last reset, in
// bytes, from /proc/self/status.
std::uint64_t residentBytes();
std::uint64_t peakResidentBytes();

// Starts a new peak at the current resident set.
void resetPeakResident();

}  // namespace bench::client
