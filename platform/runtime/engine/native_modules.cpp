/*
 * Connects native modules to script in both directions. Calls from script go through closures made
 * for each module, which convert the arguments and run the module's function; settlements and
 * events come back as posted tasks, so that JavaScript is touched on its own thread. An index into
 * the instance list ties closures, listeners and event tasks to their module. Installing makes the
 * modules visible to script, and tear-down empties the instance list while the closures may still
 * exist.
 */
#include "platform/runtime/engine/native_modules.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/runtime/engine/bundle_values.h"
#include "platform/runtime/engine/native_function.h"

namespace platform::runtime::engine {

NativeModules::NativeModules(JSContextRef context, TaskLoop::Poster poster,
                             const std::vector<modules::ModuleRegistration>& registrations,
                             FailureReporter reportFailure, UncaughtHandler onUncaught)
    : context_(context),
      poster_(std::move(poster)),
      onUncaught_(std::move(onUncaught)),
      promises_(context),
      listeners_(context) {
  for (const auto& registration : registrations) {
    // The position this instance takes if its creation succeeds. A failure adds nothing, so the
    // next registration gets the same number: when the second of three fails, the third becomes 1.
    const std::size_t module = instances_.size();
    // Runs on the module's threads; only the posted task touches JavaScript.
    auto onEvent = [poster = poster_, this, module](const std::string& event,
                                                    modules::Payload payload) {
      poster.post(
          [this, module, event, payload = std::move(payload)] { deliver(module, event, payload); });
    };
    try {
      instances_.push_back(
          std::make_unique<modules::ModuleInstance>(registration, std::move(onEvent)));
    } catch (const std::exception& error) {
      reportFailure("could not create the native module " + registration.className + ": " +
                    error.what());
    }
  }
}

NativeModules::~NativeModules() { destroyAll(); }

void NativeModules::install() {
  JSObjectRef global = JSContextGetGlobalObject(context_);
  JSObjectRef all = JSObjectMake(context_, nullptr, nullptr);
  for (std::size_t module = 0; module < instances_.size(); ++module) {
    JSObjectRef object = makeModuleObject(module);
    setProperty(context_, all, instances_[module]->name(), object);
    // Held here as well, so requireNativeModule still finds the object after script overwrites
    // NativeModules. Of two modules with one name, the later replaces the earlier.
    objects_.insert_or_assign(instances_[module]->name(), ProtectedValue(context_, object));
  }
  setProperty(context_, global, "NativeModules", all);
  setProperty(context_, global, "requireNativeModule",
              makeNativeFunction(context_, [this](JSContextRef context, auto arguments) {
                const std::string name =
                    arguments.empty() ? "undefined" : toStdString(context, arguments[0]);
                const auto found = objects_.find(name);
                if (found == objects_.end()) {
                  throw ScriptError("Cannot find native module '" + name + "'");
                }
                return found->second.get();
              }));
}

void NativeModules::destroyAll() {
  for (const auto& instance : instances_) {
    // A hook that throws a standard exception is reported, and the remaining hooks still run.
    try {
      instance->destroy();
    } catch (const std::exception& error) {
      onUncaught_("the destroy hook of " + instance->name(), makeError(context_, error.what()));
    }
  }
  // With the list empty a second call does nothing, which lets the destructor call this after an
  // explicit tear-down.
  instances_.clear();
}

JSObjectRef NativeModules::makeModuleObject(std::size_t module) {
  const modules::ModuleInstance& instance = *instances_[module];
  JSObjectRef object = JSObjectMake(context_, nullptr, nullptr);
  // Each closure holds the index and its own copy of the name, not a pointer to the instance, so
  // it can outlive destroyAll.
  for (const auto& function : instance.asyncFunctionNames()) {
    setProperty(
        context_, object, function,
        makeNativeFunction(context_, [this, module, function](JSContextRef, auto arguments) {
          return callAsync(module, function, arguments);
        }));
  }
  for (const auto& function : instance.syncFunctionNames()) {
    setProperty(
        context_, object, function,
        makeNativeFunction(context_, [this, module, function](JSContextRef, auto arguments) {
          return callSync(module, function, arguments);
        }));
  }
  setProperty(context_, object, "addListener",
              makeNativeFunction(context_, [this, module](JSContextRef, auto arguments) {
                return addListener(module, arguments);
              }));
  return object;
}

JSValueRef NativeModules::callAsync(std::size_t module, const std::string& function,
                                    std::span<const JSValueRef> arguments) {
  // The checked at() matters once destroyAll has emptied the list: a late call then throws
  // std::out_of_range, which the native function wrapper turns into a JavaScript error.
  const modules::ModuleInstance& instance = *instances_.at(module);
  auto converted = toBundleValues(context_, instance.name(), function, arguments);
  if (converted.refusal) {
    return promises_.makeRejected(modules::invalidArgumentCode, *converted.refusal);
  }
  const PendingPromises::Made made = promises_.make();
  // The native side may settle from any thread; the settlement is carried
  // to the JavaScript thread as a task.
  modules::Promise promise([poster = poster_, this, id = made.id](modules::PromiseOutcome outcome) {
    poster.post([this, id, outcome = std::move(outcome)] { promises_.settle(id, outcome); });
  });
  try {
    instance.callAsync(function, std::move(converted.values), std::move(promise));
  } catch (const std::exception& error) {
    // The caller gets an exception instead of the promise, so the entry must go or it would keep
    // the runtime busy. A settlement already posted then finds no id and is ignored.
    promises_.forget(made.id);
    throw ScriptError(instance.name() + "." + function + ": " + error.what());
  }
  return made.promise;
}

JSValueRef NativeModules::callSync(std::size_t module, const std::string& function,
                                   std::span<const JSValueRef> arguments) {
  const modules::ModuleInstance& instance = *instances_.at(module);
  auto converted = toBundleValues(context_, instance.name(), function, arguments);
  if (converted.refusal) {
    throw ScriptError(*converted.refusal, "TypeError");
  }
  modules::OptionalEmpty result;
  try {
    result = instance.callSync(function, std::move(converted.values));
  } catch (const modules::CallError& refused) {
    throw ScriptError(refused.what(), "TypeError");
  } catch (const std::exception& error) {
    throw ScriptError(instance.name() + "." + function + ": " + error.what());
  }
  // Script sees just two results: null when the result tests true, undefined when it tests false.
  return result ? JSValueMakeNull(context_) : JSValueMakeUndefined(context_);
}

JSValueRef NativeModules::addListener(std::size_t module, std::span<const JSValueRef> arguments) {
  const modules::ModuleInstance& instance = *instances_.at(module);
  const std::string call = instance.name() + ".addListener";
  // The size is tested first because the other tests read both arguments. The name is not
  // converted: a number or a String object is refused.
  if (arguments.size() < 2 || !JSValueIsString(context_, arguments[0]) ||
      !isFunction(context_, arguments[1])) {
    throw ScriptError(call + ": expects an event name (a string) and a listener (a function)",
                      "TypeError");
  }
  const std::string event = toStdString(context_, arguments[0]);
  const auto& declared = instance.events();
  // An undeclared name is refused at once; otherwise the listener would be stored, and counted as
  // keeping the runtime busy.
  if (std::find(declared.begin(), declared.end(), event) == declared.end()) {
    throw ScriptError(call + ": " + instance.name() + " sends no event '" + event + "'",
                      "TypeError");
  }
  const EventListeners::Id id =
      listeners_.add(module, event, JSValueToObject(context_, arguments[1], nullptr));
  // Dropping the subscription does not remove the listener; script has to call remove.
  JSObjectRef subscription = JSObjectMake(context_, nullptr, nullptr);
  setProperty(context_, subscription, "remove",
              makeNativeFunction(context_, [this, id](JSContextRef context, auto) {
                listeners_.remove(id);
                return JSValueMakeUndefined(context);
              }));
  return subscription;
}

void NativeModules::deliver(std::size_t module, const std::string& event,
                            const modules::Payload& payload) {
  // A copy, so that a listener may add or remove listeners; one removed
  // before its turn is not called.
  const auto listeners = listeners_.of(module, event);
  if (listeners.empty()) {
    return;
  }
  // One object serves the whole round, so a change that one listener makes to it is seen by the
  // next.
  const JSValueRef object = toPayloadObject(context_, payload);
  for (const auto& [id, function] : listeners) {
    if (!listeners_.contains(id)) {
      continue;
    }
    // A throw is reported and the round goes on with the next listener.
    if (const JSValueRef exception = callFunction(context_, function, std::span(&object, 1))) {
      onUncaught_("a listener of " + instances_.at(module)->name() + " " + event, exception);
    }
  }
}

}  // namespace platform::runtime::engine
