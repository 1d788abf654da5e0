/*
 * Writes the caller's position and the queue's label to standard error, then aborts, so control
 * does not return.
 */
#include "platform/dispatch/queue_check.h"

#include <cstdio>
#include <cstdlib>

namespace platform::dispatch {

void reportOffQueue(const SerialQueue& queue, const char* file, int line, const char* function) {
  std::fprintf(stderr, "%s:%d: %s ran off the queue '%s'\n", file, line, function,
               queue.label().c_str());
  std::abort();
}

}  // namespace platform::dispatch
