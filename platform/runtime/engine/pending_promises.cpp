/*
 * Makes JavaScript promises that native code settles later by number. The resolve and reject
 * functions wait in a map, protected from the garbage collector, until settle or forget takes them
 * out. The size of that map tells the owner how many promises are still open, so a promise that
 * will not be settled has to be forgotten.
 */
#include "platform/runtime/engine/pending_promises.h"

#include <string>
#include <utility>
#include <variant>

namespace platform::runtime::engine {

PendingPromises::PendingPromises(JSContextRef context) : context_(context) {}

PendingPromises::Made PendingPromises::make() {
  JSObjectRef resolve = nullptr;
  JSObjectRef reject = nullptr;
  JSObjectRef promise = JSObjectMakeDeferredPromise(context_, &resolve, &reject, nullptr);
  const Id id = nextId_++;
  pending_.emplace(id,
                   Pending{ProtectedValue(context_, resolve), ProtectedValue(context_, reject)});
  return Made{id, promise};
}

void PendingPromises::settle(Id id, const modules::PromiseOutcome& outcome) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) {
    return;
  }
  // Taken out before the call, which can run script: by then the id is gone, so a second
  // settlement does nothing, while the local keeps both functions alive.
  const Pending pending = std::move(found->second);
  pending_.erase(found);
  if (const auto* resolution = std::get_if<modules::Resolution>(&outcome)) {
    // The test is for presence, so a value of 0 resolves with 0, not undefined.
    const JSValueRef value =
        resolution->value ? JSValueMakeNumber(context_, static_cast<double>(*resolution->value))
                          : JSValueMakeUndefined(context_);
    callFunction(context_, pending.resolve.object(), std::span(&value, 1));
  } else {
    const JSValueRef error = rejectionError(std::get<modules::Rejection>(outcome));
    callFunction(context_, pending.reject.object(), std::span(&error, 1));
  }
}

void PendingPromises::forget(Id id) { pending_.erase(id); }

JSObjectRef PendingPromises::makeRejected(std::string_view code, std::string_view message) {
  JSObjectRef resolve = nullptr;
  JSObjectRef reject = nullptr;
  JSObjectRef promise = JSObjectMakeDeferredPromise(context_, &resolve, &reject, nullptr);
  const JSValueRef error =
      rejectionError(modules::Rejection{std::string(code), std::string(message)});
  // This promise never enters the map, so it does not count as open.
  callFunction(context_, reject, std::span(&error, 1));
  return promise;
}

JSValueRef PendingPromises::rejectionError(const modules::Rejection& rejection) {
  JSObjectRef error = makeError(context_, rejection.message);
  setProperty(context_, error, "code", makeString(context_, rejection.code));
  return error;
}

}  // namespace platform::runtime::engine
