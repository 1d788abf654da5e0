/*
 * Writes single lines to the standard streams and flushes after each. `trace` goes through the
 * same path, but only when an environment variable turns it on.
 */
#include "platform/runtime/engine/diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::runtime::engine {

namespace {

void writeLine(std::FILE* stream, std::string_view text) {
  std::string line(text);
  line += '\n';
  // The break is already part of `line`, so one `fwrite` call, during which stdio locks the
  // stream, covers the whole line.
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

bool tracing() {
  // Read once, at the first call, so later changes to the variable have no effect. Only the exact
  // text "1" enables tracing.
  static const bool enabled = [] {
    const char* setting = std::getenv("QUORVANE_RUNTIME_TRACE");
    return setting != nullptr && std::strcmp(setting, "1") == 0;
  }();
  return enabled;
}

}  // namespace

void writeOutputLine(std::string_view text) { writeLine(stdout, text); }

void writeErrorLine(std::string_view text) { writeLine(stderr, text); }

void trace(std::string_view event) {
  if (tracing()) {
    writeErrorLine("runtime: " + std::string(event));
  }
}

}  // namespace platform::runtime::engine
