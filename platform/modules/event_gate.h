#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "platform/modules/module_instance.h"
#include "platform/modules/native_module.h"

namespace platform::modules {

// The event sink of one module instance. It passes the events that the
// definition declares to the host's handler, from any thread, once opened and
// until closed; everything else is dropped.
class EventGate final : public EventSink {
 public:
  explicit EventGate(ModuleInstance::EventHandler handler);

  // Starts delivering events with one of the `declared` names.
  void open(std::vector<std::string> declared);

  // Stops delivering. Waits for deliveries running on other threads, so that
  // once it returns the handler is never called again and has been released.
  // A handler may call it for the gate it is delivering on.
  void close();

  void sendEvent(const std::string& eventName, Payload payload) override;

 private:
  class Delivery;

  std::mutex mutex_;
  std::condition_variable idle_;
  ModuleInstance::EventHandler handler_;
  std::vector<std::string> declared_;
  bool open_ = false;
  std::size_t inFlight_ = 0;
};

}  // namespace platform::modules
