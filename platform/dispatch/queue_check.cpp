#include "platform/dispatch/queue_check.h"

#include <cstdio>
#include <cstdlib>

namespace platform::dispatch {

void reportOffQueue(const SerialQueue& queue, const std::source_location& where) {
  std::fprintf(stderr, "%s:%u: %s ran off the queue '%s'\n", where.file_name(),
               static_cast<unsigned>(where.line()), where.function_name(), queue.label().c_str());
  std::abort();
}

}  // namespace platform::dispatch
