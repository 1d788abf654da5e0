#pragma once

#include <JavaScriptCore/JavaScript.h>

namespace platform::runtime::engine {

// Defines the global `console` with `log` (one line on stdout) and `error`
// (one line on stderr). The arguments are joined by spaces: texts as they are,
// errors with their stack, other objects as JSON where they have one.
void installConsole(JSContextRef context);

}  // namespace platform::runtime::engine
