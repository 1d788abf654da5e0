/*
 * Assembles the script environment and routes its failures to the owner. The constructor installs
 * the globals, after which `loadBundle` evaluates the script that registers components,
 * `runRootComponent` starts one of them, and `loopDrained` reports when no work is left. Problems
 * from these steps, from timers and from modules all meet in `fail`, which only traces them once a
 * stop has been requested.
 */
#include "platform/runtime/engine/engine.h"

#include <variant>

#include "platform/runtime/engine/bundle_file.h"
#include "platform/runtime/engine/console.h"
#include "platform/runtime/engine/diagnostics.h"
#include "platform/runtime/engine/unhandled_rejections.h"

namespace platform::runtime::engine {

// Members are initialised in the order the class declares them, so `context_` exists before the
// timers, registry and modules that take it. Their callbacks capture `this`, which ties them to
// the lifetime of the engine.
Engine::Engine(const RuntimeOptions& options, TaskLoop& loop, ScriptStop& stop)
    : stop_(stop),
      onFailure_(options.onFailure),
      onIdle_(options.onIdle),
      timers_(context_.get(), loop,
              [this](const std::string& where, JSValueRef exception) {
                reportUncaught(where, exception);
              }),
      registry_(context_.get()),
      modules_(
          context_.get(), loop.poster(), options.modules,
          [this](const std::string& message) { fail(message); },
          [this](const std::string& where, JSValueRef exception) {
            reportUncaught(where, exception);
          }) {
  stop.install(context_.get());
  installConsole(context_.get());
  timers_.install();
  registry_.install();
  modules_.install();
  reportUnhandledRejections(context_.get());
  trace("context created");
}

Engine::~Engine() {
  // The hooks run in the destructor's body, while all members still exist. The members are then
  // destroyed in reverse order, with the modules, registry and timers going before `context_`.
  modules_.destroyAll();
  trace("modules destroyed");
}

void Engine::loadBundle(const std::string& url) {
  auto bundle = readBundle(url);
  if (const auto* error = std::get_if<BundleReadError>(&bundle)) {
    fail("could not load the bundle " + url + ": " + error->message);
    return;
  }
  const JsString source(std::get<BundleText>(bundle).text);
  const JsString sourceUrl(url);
  JSValueRef exception = nullptr;
  JSEvaluateScript(context_.get(), source.get(), nullptr, sourceUrl.get(), 1, &exception);
  if (exception != nullptr) {
    fail("the bundle " + url + " threw: " + describeException(context_.get(), exception));
    return;
  }
  trace("bundle loaded: " + url);
}

void Engine::runRootComponent(const std::string& name,
                              const std::optional<std::string>& initialPropertiesJson,
                              const std::optional<std::string>& launchOptionsJson) {
  // Set before the start is attempted, so a component that fails to start still counts and
  // `loopDrained` can report idle afterwards.
  rootComponentStarted_ = true;
  trace("starting root component " + name);
  if (auto problem = registry_.run(name, initialPropertiesJson, launchOptionsJson)) {
    fail(*problem);
  }
}

void Engine::loopDrained() {
  // Returning here leaves `idleReported_` unset, so while modules keep the runtime busy the next
  // drain simply checks again.
  if (!rootComponentStarted_ || idleReported_ || modules_.keepsRuntimeBusy()) {
    return;
  }
  // Set before the callback, so that a nested call of `loopDrained` would not report a second
  // time.
  idleReported_ = true;
  trace("idle");
  if (onIdle_) {
    onIdle_();
  }
}

void Engine::reportUncaught(const std::string& where, JSValueRef exception) {
  fail("uncaught exception in " + where + ": " + describeException(context_.get(), exception));
}

void Engine::fail(const std::string& message) {
  // What fails once the runtime is being torn down is the script it stopped.
  if (stop_.requested()) {
    trace("script stopped: " + message);
    return;
  }
  writeErrorLine("runtime: " + message);
  if (onFailure_) {
    onFailure_(message);
  }
}

}  // namespace platform::runtime::engine
