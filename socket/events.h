#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/modules/values.h"

namespace quorvane::socket {

// The events that the module declares and its connections send.
inline const std::string onDataEvent = "onData";
inline const std::string onCloseEvent = "onClose";
inline const std::string onErrorEvent = "onError";

inline platform::modules::Payload closePayload(std::int64_t id) { return {{"id", id}}; }

inline platform::modules::Payload errorPayload(std::int64_t id, std::string message) {
  return {{"id", id}, {"message", std::move(message)}};
}

// Built entry by entry: an initializer list would copy the (large) text.
inline platform::modules::Payload dataPayload(std::int64_t id, std::string base64) {
  platform::modules::Payload payload;
  payload.emplace("id", id);
  payload.emplace("data", std::move(base64));
  return payload;
}

}  // namespace quorvane::socket
