#pragma once

#include <chrono>

namespace testing_support {

// Waits until `fd` reports one of the poll `events`, for at most `timeout`
// (signals do not shorten it); false on timeout or error.
bool waitForEvents(int fd, short events, std::chrono::milliseconds timeout);

}  // namespace testing_support
