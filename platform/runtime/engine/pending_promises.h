#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <map>
#include <string_view>

#include "platform/modules/promise.h"
#include "platform/runtime/engine/js_values.h"

namespace platform::runtime::engine {

// The JavaScript promises that native functions have yet to settle, by id.
class PendingPromises {
 public:
  using Id = std::uint64_t;
  struct Made {
    Id id;
    JSObjectRef promise;
  };

  explicit PendingPromises(JSContextRef context);
  PendingPromises(const PendingPromises&) = delete;
  PendingPromises& operator=(const PendingPromises&) = delete;

  Made make();
  // Resolves with the value (a number) or undefined, or rejects with an Error
  // that has `code` and `message`. An id no longer pending is ignored.
  void settle(Id id, const modules::PromiseOutcome& outcome);
  // Stops tracking a promise that will never be settled.
  void forget(Id id);
  std::size_t size() const { return pending_.size(); }

  // A promise already rejected with an Error that has `code` and `message`.
  JSObjectRef makeRejected(std::string_view code, std::string_view message);

 private:
  struct Pending {
    ProtectedValue resolve;
    ProtectedValue reject;
  };

  JSValueRef rejectionError(const modules::Rejection& rejection);

  JSContextRef context_;
  std::map<Id, Pending> pending_;
  Id nextId_ = 1;
};

}  // namespace platform::runtime::engine
