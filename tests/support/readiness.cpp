/*
 * Waits on one descriptor with poll, against a steady-clock deadline fixed on entry.
 */
#include "tests/support/readiness.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace testing_support {

bool waitForEvents(int fd, short events, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Recomputed on each pass, so a signal does not restart the full timeout.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    // Errors and hang-ups also count as ready; the caller's next socket call reports them.
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace testing_support
