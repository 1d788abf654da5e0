#pragma once

#include <mutex>

namespace platform::dispatch {

// The mutual-exclusion lock: not recursive; use it with std::lock_guard.
using Lock = std::mutex;

}  // namespace platform::dispatch
