#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace platform::modules {

// A value of an event payload: nothing, a 64-bit integer or a text.
using PayloadValue = std::variant<std::monostate, std::int64_t, std::string>;
using Payload = std::map<std::string, PayloadValue>;

// A value as the bundle passes it to a function, before conversion to the
// declared argument type. `std::monostate` is undefined (or missing).
using BundleValue =
    std::variant<std::monostate, std::nullptr_t, bool, double, std::int64_t, std::string>;

// The two argument types a function may declare.
enum class ArgumentType { text, int64 };
using ArgumentValue = std::variant<std::string, std::int64_t>;

// The result of a synchronous function: an optional value without content.
using OptionalEmpty = std::optional<std::monostate>;

}  // namespace platform::modules
