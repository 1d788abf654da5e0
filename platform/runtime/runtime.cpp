/*
 * Runs an engine on the thread of a task loop and forwards the public calls to it as tasks. The
 * constructor posts the engine's creation first, so later loads and root component calls find it
 * made. Teardown stops any running script, then releases the engine on the loop's thread.
 */
#include "platform/runtime/runtime.h"

#include <utility>

#include "platform/runtime/engine/diagnostics.h"
#include "platform/runtime/engine/engine.h"
#include "platform/runtime/engine/script_stop.h"
#include "platform/runtime/engine/task_loop.h"

namespace platform::runtime {

struct Runtime::Impl {
  explicit Impl(RuntimeOptions runtimeOptions)
      : options(std::move(runtimeOptions)), loop([this] {
          // The loop can drain while there is no engine, as before the creating task has finished.
          if (engine) {
            engine->loopDrained();
          }
        }) {
    loop.post([this] { engine = std::make_unique<engine::Engine>(options, loop, scriptStop); });
  }

  ~Impl() {
    // A script that is still running would keep the loop from ever ending.
    scriptStop.request();
    loop.shutDown([this] {
      engine.reset();
      engine::trace("context released");
    });
  }

  RuntimeOptions options;
  engine::ScriptStop scriptStop;
  // Created, used and destroyed on the loop's thread only.
  std::unique_ptr<engine::Engine> engine;
  // Declared last, so it is constructed after the members its callbacks use and destroyed before
  // them.
  engine::TaskLoop loop;
};

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Runtime::~Runtime() = default;

void Runtime::loadBundle(const std::string& bundleUrl) {
  // The raw pointer holds because Impl's destructor shuts the loop down before its members go.
  impl_->loop.post([impl = impl_.get(), bundleUrl] {
    if (impl->engine) {
      impl->engine->loadBundle(bundleUrl);
    }
  });
}

void Runtime::runRootComponent(const std::string& name,
                               std::optional<std::string> initialPropertiesJson,
                               std::optional<std::string> launchOptionsJson) {
  impl_->loop.post([impl = impl_.get(), name,
                    initialPropertiesJson = std::move(initialPropertiesJson),
                    launchOptionsJson = std::move(launchOptionsJson)] {
    if (impl->engine) {
      impl->engine->runRootComponent(name, initialPropertiesJson, launchOptionsJson);
    }
  });
}

}  // namespace platform::runtime
