/*
 * Stores script functions under ids that are handed out in growing order and not reused, so the id
 * of a removed listener does not come to mean another one. Lookups scan all listeners and compare
 * module and event name.
 */
#include "platform/runtime/engine/event_listeners.h"

namespace platform::runtime::engine {

EventListeners::EventListeners(JSContextRef context) : context_(context) {}

EventListeners::Id EventListeners::add(std::size_t module, const std::string& event,
                                       JSObjectRef listener) {
  const Id id = nextId_++;
  // The ProtectedValue keeps the function from being garbage collected until `remove` erases the
  // entry.
  listeners_.emplace(id, Listener{module, event, ProtectedValue(context_, listener)});
  return id;
}

// Removing an id that is unknown or already removed does nothing.
void EventListeners::remove(Id id) { listeners_.erase(id); }

std::vector<std::pair<EventListeners::Id, JSObjectRef>> EventListeners::of(
    std::size_t module, const std::string& event) const {
  // The result is a snapshot, so listeners may be added or removed while a caller walks it. It
  // does not protect the functions: once an entry is removed its handle loses that protection, and
  // `contains` tells whether the id is still registered.
  std::vector<std::pair<Id, JSObjectRef>> found;
  for (const auto& [id, listener] : listeners_) {
    if (listener.module == module && listener.event == event) {
      found.emplace_back(id, listener.function.object());
    }
  }
  return found;
}

}  // namespace platform::runtime::engine
