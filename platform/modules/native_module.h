#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/modules/definition.h"
#include "platform/modules/values.h"

namespace platform::modules {

// Where a module's events go; the framework makes one per module instance.
// Safe to call from any thread, from several at once.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void sendEvent(const std::string& eventName, Payload payload) = 0;
};

// What the framework creates a module with.
struct AppContext {
  std::shared_ptr<EventSink> events;
};

// The base class of every native module. The framework creates the module with
// an application context and asks it for its definition.
class NativeModuleBase {
 public:
  explicit NativeModuleBase(AppContext context);
  virtual ~NativeModuleBase() = default;

  NativeModuleBase(const NativeModuleBase&) = delete;
  NativeModuleBase& operator=(const NativeModuleBase&) = delete;

  virtual ModuleDefinition definition() = 0;

  const AppContext& appContext() const { return context_; }

  // Sends an event declared by the definition to the bundle; any thread.
  void sendEvent(const std::string& eventName, Payload payload) const;

 private:
  AppContext context_;
};

// How a module list names a module class and creates an instance of it.
struct ModuleRegistration {
  std::string className;
  std::function<std::shared_ptr<NativeModuleBase>(AppContext)> create;
};

}  // namespace platform::modules
