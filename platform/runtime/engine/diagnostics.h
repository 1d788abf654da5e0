#pragma once

#include <string_view>

namespace platform::runtime::engine {

// Writes `text` and a line break to stdout or stderr at once, so that lines
// from different threads do not interleave within a line.
void writeOutputLine(std::string_view text);
void writeErrorLine(std::string_view text);

// Prints "runtime: " and `event` on stderr when the environment variable
// QUORVANE_RUNTIME_TRACE is 1; nothing otherwise.
void trace(std::string_view event);

}  // namespace platform::runtime::engine
