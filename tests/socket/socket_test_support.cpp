/*
 * Turns recorded promise outcomes and events into checks with readable failure text, and drives
 * module connections over a scripted network for the fixture. The checks take the outcome as an
 * optional, so a call that has not settled fails with a description instead of being dereferenced.
 * Opening a connection builds on starting one: the call is made, the matching network connection
 * is picked up, and readiness is reported before the outcome is awaited. After each test, teardown
 * goes through all connections the network made and checks how their queues were used.
 */
#include "tests/socket/socket_test_support.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <variant>

#include "platform/foundation/base64.h"

namespace socket_test {

using platform::modules::Rejection;
using platform::modules::Resolution;
using platform::network::State;
using platform::network::StateKind;

std::string describe(const std::optional<PromiseOutcome>& outcome) {
  if (!outcome) return "not settled";
  if (const auto* rejection = std::get_if<Rejection>(&*outcome)) {
    return "rejected with " + rejection->code + " \"" + rejection->message + "\"";
  }
  const auto& resolution = std::get<Resolution>(*outcome);
  return resolution.value ? "resolved with " + std::to_string(*resolution.value)
                          : "resolved without a value";
}

testing::AssertionResult isRejection(const std::optional<PromiseOutcome>& outcome,
                                     std::string_view code, std::string_view message) {
  // Null covers both a call that is still pending and one that resolved, so the single test below
  // handles them alike.
  const auto* rejection = outcome ? std::get_if<Rejection>(&*outcome) : nullptr;
  if (rejection && rejection->code == code && rejection->message == message) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << describe(outcome) << ", expected rejection with " << code << " \"" << message << "\"";
}

testing::AssertionResult isResolution(const std::optional<PromiseOutcome>& outcome,
                                      std::optional<std::int64_t> value) {
  const auto* resolution = outcome ? std::get_if<Resolution>(&*outcome) : nullptr;
  // Two optionals are compared here: an expected nullopt matches just a resolution without a
  // value, so resolving with 0 does not pass for it.
  if (resolution && resolution->value == value) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << describe(outcome) << ", expected " << describe(PromiseOutcome(Resolution{value}));
}

std::optional<std::int64_t> resolvedId(const std::optional<PromiseOutcome>& outcome) {
  const auto* resolution = outcome ? std::get_if<Resolution>(&*outcome) : nullptr;
  // Pending, rejected and resolved without a value all come back as nullopt; callers that must
  // tell them apart need the outcome itself.
  return resolution ? resolution->value : std::nullopt;
}

std::string encode(const Bytes& bytes) { return platform::foundation::base64Encode(bytes); }

Bytes decodedData(const RecordedEvent& event) {
  const auto found = event.payload.find("data");
  const auto* text =
      found == event.payload.end() ? nullptr : std::get_if<std::string>(&found->second);
  // A missing key and a value of another type both end up as null.
  if (!text) {
    ADD_FAILURE() << event.name << " has no text \"data\"";
    return {};
  }
  auto bytes = platform::foundation::base64Decode(*text);
  // ADD_FAILURE does not leave the function, so a bad text marks the test failed and the caller
  // goes on with empty bytes.
  if (!bytes) ADD_FAILURE() << "\"data\" is not base64: " << *text;
  return bytes.value_or(Bytes{});
}

std::optional<std::int64_t> idOf(const RecordedEvent& event) {
  const auto found = event.payload.find("id");
  if (found == event.payload.end()) return std::nullopt;
  const auto* id = std::get_if<std::int64_t>(&found->second);
  return id ? std::optional(*id) : std::nullopt;
}

std::vector<std::string> namesOf(const std::vector<RecordedEvent>& events) {
  std::vector<std::string> names;
  for (const auto& event : events) names.push_back(event.name);
  return names;
}

std::size_t countNamed(const std::vector<RecordedEvent>& events, const std::string& name) {
  return static_cast<std::size_t>(
      std::count_if(events.begin(), events.end(),
                    [&](const RecordedEvent& event) { return event.name == name; }));
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so it runs at least once even with a zero timeout,
  // and a change during the last sleep still counts.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

Bytes patternBytes(std::size_t count, std::uint8_t seed) {
  Bytes bytes(count);
  // i * 31 alone repeats after 256 bytes, so i >> 8 shifts each further block. With seed 9, byte 0
  // is 9, byte 1 is 40 and byte 256 is 10 rather than 9, which exposes blocks that were swapped or
  // lost.
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 8));
  return bytes;
}

std::string queueLabelFor(std::int64_t id) { return "com.quorvane.socket." + std::to_string(id); }

bool waitForDelayedWork(const platform::dispatch::SerialQueue& queue, std::int64_t delayMs) {
  struct Marker {
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
  };
  // Shared with the queued work, because the wait below can give up first; work that runs late
  // then still finds a live mutex and flag.
  auto marker = std::make_shared<Marker>();
  queue.asyncAfter(platform::dispatch::DispatchTime::now().advancedByMilliseconds(delayMs),
                   [marker] {
                     std::lock_guard lock(marker->mutex);
                     marker->done = true;
                     marker->ran.notify_all();
                   });
  std::unique_lock lock(marker->mutex);
  // The predicate also covers work that ran before the wait began, whose notification would be
  // missed. A delay of 2000 ms is waited for at most 12 s.
  return marker->ran.wait_for(lock, std::chrono::milliseconds(delayMs) + std::chrono::seconds(10),
                              [&] { return marker->done; });
}

TestHost::CallId ScriptedSocketTest::connect(const std::string& hostName, std::int64_t port,
                                             std::int64_t timeoutMs) {
  return host.callAsync("connect", {hostName, port, timeoutMs});
}

ScriptedSocketTest::Connecting ScriptedSocketTest::startConnecting(const std::string& hostName,
                                                                   std::int64_t port,
                                                                   std::int64_t timeoutMs) {
  Connecting connecting;
  // Must be read before the connect: the count so far is the index of the connection about to be
  // made. With two made already, the index is 2 and the id 3. Another connect running at the same
  // time would break this pairing.
  const std::size_t index = network->connectionCount();
  connecting.call = connect(hostName, port, timeoutMs);
  connecting.id = static_cast<std::int64_t>(index) + 1;
  connecting.connection = network->waitForConnection(index);
  EXPECT_TRUE(connecting.connection);
  // EXPECT_TRUE lets the test go on, so a missing connection has to be skipped here and is handed
  // back as null.
  if (connecting.connection) {
    EXPECT_TRUE(connecting.connection->waitUntil([](const auto& seen) { return seen.started; }));
  }
  return connecting;
}

ScriptedSocketTest::Opened ScriptedSocketTest::open() {
  const Connecting connecting = startConnecting();
  if (!connecting.connection) return {};
  connecting.connection->reportState(State{StateKind::ready, std::nullopt});
  EXPECT_TRUE(isResolution(host.waitForOutcome(connecting.call), connecting.id));
  // The snapshot below is a single look without waiting, so delivery has to be finished before it
  // is taken.
  EXPECT_TRUE(connecting.connection->waitUntilDelivered());
  EXPECT_TRUE(connecting.connection->snapshot().receiveOutstanding);
  return {connecting.id, connecting.connection};
}

void ScriptedSocketTest::TearDown() {
  for (std::size_t index = 0; index < network->connectionCount(); ++index) {
    const auto connection = network->waitForConnection(index);
    const auto seen = connection->snapshot();
    EXPECT_EQ(seen.offQueueCalls, 0u) << "connection " << index + 1;
    EXPECT_EQ(seen.offQueueDeliveries, 0u) << "connection " << index + 1;
    EXPECT_EQ(seen.overlappingReceives, 0u) << "connection " << index + 1;
    // A connection without a start queue has no label to compare.
    if (const auto queue = connection->startQueue()) {
      EXPECT_EQ(queue->label(), queueLabelFor(static_cast<std::int64_t>(index) + 1));
    }
  }
}

}  // namespace socket_test
