/*
 * Creates a module from its registration, sorts the definition it returns into lists of functions,
 * and lets a host call those functions by name until the module is destroyed. The constructor
 * makes the event gate first, then the module, then indexes the definition and opens the gate. A
 * call looks its function up under the mutex, then converts the arguments and runs the body with
 * no lock held. Destruction empties the lists under the same mutex, so a later lookup throws,
 * while a call already past its lookup finishes on the function it holds.
 */
#include "platform/modules/module_instance.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/modules/argument_conversion.h"
#include "platform/modules/event_gate.h"

namespace platform::modules {

namespace {

template <class Function>
using Functions = std::vector<std::shared_ptr<const Function>>;

// Returns a shared pointer rather than a reference into the list, so the result stays usable after
// the list is emptied; null when no name matches.
template <class Function>
std::shared_ptr<const Function> findByName(const Functions<Function>& functions,
                                           std::string_view name) {
  const auto found = std::find_if(functions.begin(), functions.end(),
                                  [&](const auto& function) { return function->name == name; });
  return found == functions.end() ? nullptr : *found;
}

template <class Function>
std::vector<std::string> namesOf(const Functions<Function>& functions) {
  std::vector<std::string> names;
  for (const auto& function : functions) {
    names.push_back(function->name);
  }
  return names;
}

}  // namespace

struct ModuleInstance::State {
  std::shared_ptr<EventGate> gate;
  // Fixed once the definition has been read.
  std::string name;
  std::vector<std::string> events;
  std::vector<std::string> asyncNames;
  std::vector<std::string> syncNames;

  // The definition and the module, until destroy releases them. A call holds
  // the function it runs, so releasing them never pulls one from under it.
  std::mutex mutex;
  bool destroyed = false;
  Functions<AsyncFunction> asyncFunctions;
  Functions<SyncFunction> syncFunctions;
  std::function<void()> onDestroy;
  std::shared_ptr<NativeModuleBase> module;

  void index(ModuleDefinition definition, const std::string& className);

  template <class Function>
  Functions<Function>& functions() {
    if constexpr (std::is_same_v<Function, AsyncFunction>) {
      return asyncFunctions;
    } else {
      return syncFunctions;
    }
  }

  template <class Function>
  std::shared_ptr<const Function> find(std::string_view function);
};

// Sorts the elements into the fields by type. A missing or second module name, a second destroy
// hook or a reused function name throws invalid_argument. It takes no lock because it runs inside
// the constructor, before a host can make calls.
void ModuleInstance::State::index(ModuleDefinition definition, const std::string& className) {
  bool named = false;
  bool hasDestroyHook = false;
  const auto refuse = [&](const std::string& fault) {
    throw std::invalid_argument("the definition of " + className + " " + fault);
  };
  const auto addFunction = [&](auto&& function, auto& functions) {
    // Both lists are searched, so a name belongs to one kind only: declaring 'read' once as
    // asynchronous and once as synchronous is refused at the second.
    if (findByName(asyncFunctions, function.name) || findByName(syncFunctions, function.name)) {
      refuse("declares the function '" + function.name + "' twice");
    }
    functions.push_back(std::make_shared<std::decay_t<decltype(function)>>(std::move(function)));
  };
  for (auto& element : definition) {
    std::visit(
        [&](auto&& item) {
          using Item = std::decay_t<decltype(item)>;
          if constexpr (std::is_same_v<Item, ModuleName>) {
            if (named) {
              refuse("has more than one module name");
            }
            named = true;
            name = std::move(item.name);
          } else if constexpr (std::is_same_v<Item, Events>) {
            // Several Events elements add up, and repeated names are kept.
            events.insert(events.end(), item.names.begin(), item.names.end());
          } else if constexpr (std::is_same_v<Item, AsyncFunction>) {
            addFunction(std::move(item), asyncFunctions);
          } else if constexpr (std::is_same_v<Item, SyncFunction>) {
            addFunction(std::move(item), syncFunctions);
          } else {
            // An element type without a branch of its own stops the build here.
            static_assert(std::is_same_v<Item, OnDestroy>);
            if (hasDestroyHook) {
              refuse("has more than one destroy hook");
            }
            hasDestroyHook = true;
            onDestroy = std::move(item.body);
          }
        },
        element);
  }
  if (!named) {
    refuse("has no module name");
  }
  // Copied because destroy empties the function lists; the names stay readable afterwards, without
  // the mutex.
  asyncNames = namesOf(asyncFunctions);
  syncNames = namesOf(syncFunctions);
}

// The function called `function` of the kind asked for; throws CallError for
// an unknown one, one of the other kind and any call after destroy.
template <class Function>
std::shared_ptr<const Function> ModuleInstance::State::find(std::string_view function) {
  constexpr bool async = std::is_same_v<Function, AsyncFunction>;
  using Other = std::conditional_t<async, SyncFunction, AsyncFunction>;
  std::lock_guard lock(mutex);
  // Checked before the search: the lists are emptied by then, and the error would otherwise claim
  // that the function does not exist.
  if (destroyed) {
    throw CallError(name + "." + std::string(function) + ": the module has been destroyed");
  }
  if (auto found = findByName(functions<Function>(), function)) {
    return found;
  }
  // Tells a wrong kind from an unknown name: callAsync on a synchronous 'read' of module 'Files'
  // gives "Files.read is synchronous".
  if (findByName(functions<Other>(), function)) {
    throw CallError(name + "." + std::string(function) + " is " +
                    (async ? "synchronous" : "asynchronous"));
  }
  throw CallError(name + " has no function '" + std::string(function) + "'");
}

ModuleInstance::ModuleInstance(const ModuleRegistration& registration, EventHandler onEvent)
    : state_(std::make_shared<State>()) {
  // The module receives the gate in its context, so the gate must exist first. It opens only after
  // indexing, so events sent during creation are dropped.
  state_->gate = std::make_shared<EventGate>(std::move(onEvent));
  if (registration.create) {
    state_->module = registration.create(AppContext{state_->gate});
  }
  if (!state_->module) {
    throw std::invalid_argument(registration.className + " created no module");
  }
  state_->index(state_->module->definition(), registration.className);
  state_->gate->open(state_->events);
}

ModuleInstance::~ModuleInstance() { destroy(); }

const std::string& ModuleInstance::name() const { return state_->name; }

const std::vector<std::string>& ModuleInstance::events() const { return state_->events; }

std::vector<std::string> ModuleInstance::asyncFunctionNames() const { return state_->asyncNames; }

std::vector<std::string> ModuleInstance::syncFunctionNames() const { return state_->syncNames; }

void ModuleInstance::callAsync(std::string_view function, const std::vector<BundleValue>& arguments,
                               Promise promise) const {
  callAsync(function, std::vector<BundleValue>(arguments), std::move(promise));
}

void ModuleInstance::callAsync(std::string_view function, std::vector<BundleValue>&& arguments,
                               Promise promise) const {
  std::shared_ptr<const AsyncFunction> target;
  std::vector<ArgumentValue> values;
  // Covers only lookup and conversion. A CallError thrown by the body itself reaches the caller
  // and is not turned into a rejection here.
  try {
    target = state_->find<AsyncFunction>(function);
    values = convertArguments(state_->name, target->name, target->arguments, std::move(arguments));
  } catch (const CallError& refused) {
    promise.reject(std::string(invalidArgumentCode), refused.what());
    return;
  }
  target->body(std::move(values), std::move(promise));
}

OptionalEmpty ModuleInstance::callSync(std::string_view function,
                                       const std::vector<BundleValue>& arguments) const {
  return callSync(function, std::vector<BundleValue>(arguments));
}

OptionalEmpty ModuleInstance::callSync(std::string_view function,
                                       std::vector<BundleValue>&& arguments) const {
  // Kept in a local for the whole call, so a destroy while the body runs does not free the
  // function.
  const auto target = state_->find<SyncFunction>(function);
  return target->body(
      convertArguments(state_->name, target->name, target->arguments, std::move(arguments)));
}

// Setting the flag and moving the members out happen under one lock, so a single caller gets past
// the check. The hook and the releases run after unlocking, so a hook that calls back into this
// instance is refused instead of deadlocking. A second caller returns at once, possibly while the
// first is still in the hook.
void ModuleInstance::destroy() {
  Functions<AsyncFunction> asyncFunctions;
  Functions<SyncFunction> syncFunctions;
  std::function<void()> onDestroy;
  std::shared_ptr<NativeModuleBase> module;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->destroyed) {
      return;
    }
    state_->destroyed = true;
    asyncFunctions = std::move(state_->asyncFunctions);
    syncFunctions = std::move(state_->syncFunctions);
    onDestroy = std::move(state_->onDestroy);
    module = std::move(state_->module);
  }
  // Runs before the gate closes, so declared events sent by the hook still reach the host.
  if (onDestroy) {
    onDestroy();
  }
  state_->gate->close();
  // The definition goes first: its callbacks hold the module.
  onDestroy = nullptr;
  asyncFunctions.clear();
  syncFunctions.clear();
  module.reset();
}

}  // namespace platform::modules
