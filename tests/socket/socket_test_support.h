#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/modules/promise.h"
#include "socket/quorvane_socket_module.h"
#include "tests/support/scripted_network.h"
#include "tests/support/test_host.h"

namespace socket_test {

using platform::modules::PromiseOutcome;
using testing_support::RecordedEvent;
using testing_support::ScriptedConnection;
using testing_support::ScriptedNetwork;
using testing_support::TestHost;
using Bytes = std::vector<std::uint8_t>;

// Outcome checks with a readable description of what was there instead.
std::string describe(const std::optional<PromiseOutcome>& outcome);
testing::AssertionResult isRejection(const std::optional<PromiseOutcome>& outcome,
                                     std::string_view code, std::string_view message);
testing::AssertionResult isResolution(const std::optional<PromiseOutcome>& outcome,
                                      std::optional<std::int64_t> value);
// The value a connect resolved with, if it did.
std::optional<std::int64_t> resolvedId(const std::optional<PromiseOutcome>& outcome);

std::string encode(const Bytes& bytes);
// The "data" of an "onData" event, decoded; fails the test for bad base64.
Bytes decodedData(const RecordedEvent& event);
std::optional<std::int64_t> idOf(const RecordedEvent& event);
std::vector<std::string> namesOf(const std::vector<RecordedEvent>& events);
std::size_t countNamed(const std::vector<RecordedEvent>& events, const std::string& name);

// Polls `condition` until it holds; false once `timeout` has passed. For
// conditions that no recorded event announces.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
Bytes patternBytes(std::size_t count, std::uint8_t seed);

std::string queueLabelFor(std::int64_t id);

// Queues a marker on `queue` due `delayMs` from now and waits until it has
// run (bounded). Delayed work comes due in deadline order, so every delayed
// work on that queue with an earlier deadline, a connect timer armed before
// the call with the same delay among them, has run by then.
bool waitForDelayedWork(const platform::dispatch::SerialQueue& queue, std::int64_t delayMs);

// Plays the bundle against the module over the scripted network. Ids follow
// the order in which connections are made (1, 2, ...), since each module
// connection makes exactly one network connection.
class ScriptedSocketTest : public testing::Test {
 protected:
  struct Opened {
    std::int64_t id = 0;
    std::shared_ptr<ScriptedConnection> connection;
  };
  struct Connecting {
    TestHost::CallId call = 0;
    std::int64_t id = 0;
    std::shared_ptr<ScriptedConnection> connection;
  };

  TestHost::CallId connect(const std::string& hostName = "example.test", std::int64_t port = 80,
                           std::int64_t timeoutMs = 60'000);
  // Connects and waits until the network connection has been started.
  Connecting startConnecting(const std::string& hostName = "example.test", std::int64_t port = 80,
                             std::int64_t timeoutMs = 60'000);
  // Connects, reports it ready, and waits for the connect and the first read.
  Opened open();

  // Every connection made was used on its own queue with its own label.
  void TearDown() override;

  std::shared_ptr<ScriptedNetwork> network = std::make_shared<ScriptedNetwork>();
  TestHost host{quorvane::socket::quorvaneSocketModuleRegistration(network)};
};

}  // namespace socket_test
