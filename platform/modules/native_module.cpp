/*
 * Keeps the context a module was created with and forwards its events to that context's sink, if
 * present.
 */
#include "platform/modules/native_module.h"

#include <utility>

namespace platform::modules {

NativeModuleBase::NativeModuleBase(AppContext context) : context_(std::move(context)) {}

void NativeModuleBase::sendEvent(const std::string& eventName, Payload payload) const {
  if (context_.events) {
    context_.events->sendEvent(eventName, std::move(payload));
  }
}

}  // namespace platform::modules
