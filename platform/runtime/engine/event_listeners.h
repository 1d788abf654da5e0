#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/engine/js_values.h"

namespace platform::runtime::engine {

// The listeners that the bundle added per module and event name, in the order
// they were added.
class EventListeners {
 public:
  using Id = std::uint64_t;

  explicit EventListeners(JSContextRef context);
  EventListeners(const EventListeners&) = delete;
  EventListeners& operator=(const EventListeners&) = delete;

  Id add(std::size_t module, const std::string& event, JSObjectRef listener);
  void remove(Id id);
  bool contains(Id id) const { return listeners_.contains(id); }
  std::size_t size() const { return listeners_.size(); }

  // The listeners of one event at this moment, first added first.
  std::vector<std::pair<Id, JSObjectRef>> of(std::size_t module, const std::string& event) const;

 private:
  struct Listener {
    std::size_t module;
    std::string event;
    ProtectedValue function;
  };

  JSContextRef context_;
  std::map<Id, Listener> listeners_;  // ids grow: map order is the order of adding
  Id nextId_ = 1;
};

}  // namespace platform::runtime::engine
