#pragma once

#include <JavaScriptCore/JavaScript.h>

namespace platform::runtime::engine {

// Reports on stderr each promise that is rejected and still has no rejection
// handler once the pending reactions have run.
void reportUnhandledRejections(JSGlobalContextRef context);

}  // namespace platform::runtime::engine
