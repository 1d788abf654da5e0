#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace soak::oracle {

// The message with which "connect" must refuse these arguments, or nullopt
// when they must pass: the host must keep something once Unicode space
// separators and tabs are trimmed from its ends, the port must lie in
// 1-65535 and the timeout must be above 0, tested in that order.
std::optional<std::string> connectRefusal(std::string_view host, std::int64_t port,
                                          std::int64_t timeoutMs);

// The reason with which the network must fail a connect whose arguments
// pass, or nullopt when it may connect: a host holding a NUL names no host.
std::optional<std::string> connectFailure(std::string_view host);

// True when every character of UTF-8 `text` is a space separator (Zs) or a
// tab; the empty text counts. Bytes that are not valid UTF-8 are characters
// of their own and never space.
bool isOnlyTrimmedSpace(std::string_view text);

// Plain decimal text: a minus sign for negative values, no leading zeros.
std::string decimal(std::int64_t value);

}  // namespace soak::oracle
