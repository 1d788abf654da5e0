/*
 * Drives the socket module from JavaScript over loopback TCP and compares the bundle's reports
 * with exact texts. Each test starts an echo server, takes a port that refuses connections, and
 * passes both port numbers to the bundle's main component as JSON properties. The component awaits
 * its steps one after another, so the reports have a fixed order and can be compared by index. The
 * tests wait for the runtime to become idle, which needs the bundle to leave no listener or
 * pending promise behind.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/network/connection.h"
#include "socket/quorvane_socket_module.h"
#include "tests/runtime/echo_server.h"
#include "tests/runtime/runtime_harness.h"
#include "tests/support/refusing_port.h"

namespace runtime_test {
namespace {

// The bundle plays a client of the socket bridge against a loopback echo
// server and reports one line per check. Base64 is written here since the
// engine has no atob/btoa.
constexpr const char* socketBundle = R"js(
const Socket = requireNativeModule('QuorvaneSocket');

const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
function encode(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 3) {
    const n = (bytes[i] << 16) | ((bytes[i + 1] ?? 0) << 8) | (bytes[i + 2] ?? 0);
    text += alphabet[(n >> 18) & 63] + alphabet[(n >> 12) & 63] +
            (i + 1 < bytes.length ? alphabet[(n >> 6) & 63] : '=') +
            (i + 2 < bytes.length ? alphabet[n & 63] : '=');
  }
  return text;
}
function decode(text) {
  const bytes = [];
  for (let i = 0; i < text.length; i += 4) {
    const digit = (k) => (text[i + k] === '=' ? 0 : alphabet.indexOf(text[i + k]));
    const n = (digit(0) << 18) | (digit(1) << 12) | (digit(2) << 6) | digit(3);
    bytes.push((n >> 16) & 255);
    if (text[i + 2] !== '=') bytes.push((n >> 8) & 255);
    if (text[i + 3] !== '=') bytes.push(n & 255);
  }
  return bytes;
}

// Every event, and per id what waits for data or the close.
const events = [];
const onData = {};
const onClose = {};
const subscriptions = ['onData', 'onError', 'onClose'].map((name) =>
  Socket.addListener(name, (event) => {
    events.push({name, id: event.id});
    if (name === 'onData' && onData[event.id]) onData[event.id](decode(event.data));
    if (name === 'onClose' && onClose[event.id]) onClose[event.id]();
  }));
const count = (name, id) => events.filter((e) => e.name === name && e.id === id).length;
const closed = (id) => new Promise((resolve) => { onClose[id] = resolve; });
const outcome = (promise) => promise.then(
    (value) => 'resolved ' + value, (error) => error.code + ': ' + error.message);

async function roundTrip({port, seed, total}) {
  let state = seed >>> 0 || 1;
  const random = () => {
    state ^= state << 13; state >>>= 0; state ^= state >>> 17; state ^= state << 5; state >>>= 0;
    return state;
  };
  const data = new Uint8Array(total);
  for (let i = 0; i < total; ++i) data[i] = random() & 255;

  const id = await Socket.connect('127.0.0.1', port, 5000);
  let received = 0;
  let mismatch = -1;
  const allReceived = new Promise((resolve) => {
    onData[id] = (bytes) => {
      for (let k = 0; k < bytes.length; ++k) {
        if (mismatch < 0 && bytes[k] !== data[received + k]) mismatch = received + k;
      }
      received += bytes.length;
      Socket.ack(id, bytes.length);
      if (received >= total) resolve();
    };
  });
  const writes = [];
  for (let offset = 0; offset < total;) {
    const size = Math.min(total - offset, 1 + (random() % 40000));
    writes.push(Socket.write(id, encode(data.subarray(offset, offset + size))));
    offset += size;
  }
  const written = await Promise.all(writes);
  await allReceived;
  const gone = closed(id);
  const closeResult = Socket.close(id);
  await gone;
  report('round trip: ' + (mismatch < 0 ? 'every byte' : 'mismatch at ' + mismatch) + ', ' +
         received + ' of ' + total + ' bytes, several writes ' + (writes.length > 1) +
         ', writes resolved without value ' + written.every((v) => v === undefined) +
         ', close returned ' + closeResult);
  report('events of the round trip: onClose ' + count('onClose', id) + ', onError ' +
         count('onError', id) + ', onData ' + (count('onData', id) > 0));
  report('after close: ' + Socket.ack(id, 1) + ' ' + Socket.close(id) + ' ' +
         await outcome(Socket.write(id, encode([1, 2, 3]))));
  return id;
}

async function argumentErrors({port}) {
  const calls = [
    () => Socket.connect(' \t', port, 1000),
    () => Socket.connect('127.0.0.1', 0, 1000),
    () => Socket.connect('127.0.0.1', port, 0),
    () => Socket.write(1, 'not base64!'),
    () => Socket.connect('127.0.0.1', 1.5, 1000),
  ];
  for (const call of calls) {
    report(await outcome(call()));
  }
}

async function limit({port}, lastId) {
  const ids = [];
  for (let i = 0; i < 64; ++i) ids.push(await Socket.connect('127.0.0.1', port, 5000));
  report('limit: ' + await outcome(Socket.connect('127.0.0.1', port, 5000)));
  report('limit ids consecutive ' + ids.every((id, i) => id === lastId + 1 + i));
  const gone = ids.map(closed);
  ids.forEach((id) => Socket.close(id));
  await Promise.all(gone);
  const closedCleanly = (id) => count('onClose', id) === 1 && count('onError', id) === 0;
  report('limit closes: ' + ids.every(closedCleanly));
  const next = await Socket.connect('127.0.0.1', port, 5000);
  report('after the limit: next id follows ' + (next === ids[63] + 1));
  const nextGone = closed(next);
  Socket.close(next);
  await nextGone;
}

AppRegistry.registerComponent('main', () => async function App(properties) {
  try {
    const id = await roundTrip(properties);
    await argumentErrors(properties);
    report('refused: ' + await outcome(Socket.connect('127.0.0.1', properties.refusedPort, 5000)));
    await limit(properties, id + 1);  // the refused connect took the id after the round trip's
    const known = new Set(events.filter((e) => e.name === 'onClose').map((e) => e.id));
    report('events only for opened connections ' + events.every((e) => known.has(e.id)));
  } catch (error) {
    report('failed: ' + error.code + ' ' + error.message + '\n' + error.stack);
  }
  subscriptions.forEach((subscription) => subscription.remove());
});
)js";

// The bundle goes through five stages: a round trip of random bytes, calls with bad arguments, a
// refused connect, the limit on open sockets, and a final look at the ids of the events it saw.
// Bad arguments must come back as rejected promises: a call that threw instead would leave the
// component through its catch block and show up as a "failed:" report.
TEST(SocketBundle, TalksToALoopbackEchoServerAndSeesTheBridgesEventsAndErrors) {
  // The server and the refusing port are declared before the harness, so they are destroyed after
  // it and outlive the runtime that connects to them.
  EchoServer server;
  const testing_support::RefusingPort refusing;
  const std::uint16_t refusedPort = refusing.port();
  // The module gets the real TCP connection factory, so the bundle's traffic passes through actual
  // sockets.
  RuntimeHarness harness({quorvane::socket::quorvaneSocketModuleRegistration(
      platform::network::makeTcpConnectionFactory())});
  harness.load(socketBundle);
  // A new seed for each run varies both the bytes and the sizes of the writes. The bundle replaces
  // a seed of 0 by 1, because its shift and xor generator would stay at 0 for good.
  const auto seed = std::random_device{}();
  // One write carries at most 40000 bytes, so 300000 bytes take at least 8 writes, and "several
  // writes true" holds for any seed. The bundle acknowledges each chunk as it arrives.
  constexpr int total = 300000;  // beyond the bridge's window of unacknowledged bytes
  // The property names must match those the bundle's functions destructure: port, refusedPort,
  // seed and total.
  harness.start("main",
                "{\"port\":" + std::to_string(server.port()) + ",\"refusedPort\":" +
                    std::to_string(refusedPort) + ",\"seed\":" + std::to_string(seed) +
                    ",\"total\":" + std::to_string(total) + "}",
                std::nullopt);
  // The bundle's three listeners would keep the runtime from becoming idle, so it removes them at
  // the end, also after a caught error. The wait then ends and the "failed:" report is seen below;
  // if a step hangs instead, the bounded wait gives up and prints the reports so far.
  ASSERT_TRUE(harness.log->waitForIdle()) << ::testing::PrintToString(harness.log->reportTexts());
  const std::string port = std::to_string(server.port());
  // The id checks follow from the order of the stages. If the round trip has id 1, the refused
  // connect takes 2, the 64 sockets get 3 to 66, and the connect after they are closed gets 67. So
  // neither the calls with bad arguments nor the connect beyond the limit uses up an id. A present
  // result reads as null and an absent one as undefined, which tells the close of an open socket
  // from the calls made after it.
  const std::vector<std::string> expected = {
      "round trip: every byte, " + std::to_string(total) + " of " + std::to_string(total) +
          " bytes, several writes true, writes resolved without value true, close returned null",
      "events of the round trip: onClose 1, onError 0, onData true",
      "after close: undefined undefined resolved undefined",
      "ERR_SOCKET_ARGS: connect: host is empty",
      "ERR_SOCKET_ARGS: connect: port 0 is outside 1-65535",
      "ERR_SOCKET_ARGS: connect: timeoutMs must be positive, got 0",
      "ERR_SOCKET_ARGS: write: data is not base64",
      "ERR_INVALID_ARGUMENT: QuorvaneSocket.connect: argument 2 (port) must be a 64-bit integer, "
      "got 1.5",
      "refused: ERR_SOCKET_CONNECT: Could not connect to 127.0.0.1:" + std::to_string(refusedPort) +
          ": ",
      "limit: ERR_SOCKET_LIMIT: Too many open sockets (64); close one first",
      "limit ids consecutive true",
      "limit closes: true",
      "after the limit: next id follows true",
      "events only for opened connections true",
  };
  const auto reports = harness.log->reportTexts();
  // Must stop the test on a mismatch, since the loop indexes reports by the positions in expected.
  ASSERT_EQ(reports.size(), expected.size()) << ::testing::PrintToString(reports);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The text after the port is the system's reason for the refusal, so only the part before it
    // is compared, along with the fact that something follows.
    if (expected[i].starts_with("refused: ")) {
      EXPECT_TRUE(reports[i].starts_with(expected[i])) << reports[i];
      EXPECT_GT(reports[i].size(), expected[i].size()) << "no reason given: " << reports[i];
    } else {
      EXPECT_EQ(reports[i], expected[i]);
    }
  }
  // The bundle handles each of the errors it provokes, so none of them may reach the runtime's
  // failure callback.
  EXPECT_TRUE(harness.log->failures().empty()) << ::testing::PrintToString(harness.log->failures());
}

// Texts that JavaScript holds but UTF-8 cannot (lone surrogates), and texts
// with an embedded NUL, reach the bridge whole: each lone surrogate as U+FFFD.
constexpr const char* oddTextsBundle = R"js(
const Socket = requireNativeModule('QuorvaneSocket');
const outcome = (promise) => promise.then(
    (value) => 'resolved ' + value, (error) => error.code + ': ' + error.message);

AppRegistry.registerComponent('main', () => async function App({port, refusedPort}) {
  report(await outcome(Socket.write(1, 'QUJD\uD800ZZZ!')));
  report(await outcome(Socket.write(1, '\uDC00')));
  report(await outcome(Socket.connect('127.0.0.1\uDC00', port, 5000)));
  report(await outcome(Socket.connect('\u00e9\u0000x', refusedPort, 5000)));
  try {
    Socket.addListener('onData\uD800', () => {});
    report('listener added');
  } catch (error) {
    report(error.name + ': ' + error.message);
  }
});
)js";

TEST(SocketBundle, OddTextsReachTheBridgeWhole) {
  EchoServer server;
  const testing_support::RefusingPort refusing;
  RuntimeHarness harness({quorvane::socket::quorvaneSocketModuleRegistration(
      platform::network::makeTcpConnectionFactory())});
  harness.load(oddTextsBundle);
  harness.start("main",
                "{\"port\":" + std::to_string(server.port()) +
                    ",\"refusedPort\":" + std::to_string(refusing.port()) + "}",
                std::nullopt);
  // No cleanup is needed in this bundle: the writes and connects are expected to fail, and the
  // addListener call to throw. A listener accepted by mistake would keep the runtime from becoming
  // idle and fail this wait.
  ASSERT_TRUE(harness.log->waitForIdle()) << ::testing::PrintToString(harness.log->reportTexts());
  using namespace std::string_literals;
  // U+FFFD encoded in UTF-8. The expected text with the embedded NUL below needs its s suffix,
  // because a plain literal converted to std::string would end at the NUL.
  const std::string fffd = "\xEF\xBF\xBD";
  // The first connect fails for a reason of the resolver's own (which one
  // depends on the machine), after the host and port; a host holding a NUL
  // names no host and is never looked up.
  const std::vector<std::pair<std::string, bool>> expected = {
      {"ERR_SOCKET_ARGS: write: data is not base64", false},
      {"ERR_SOCKET_ARGS: write: data is not base64", false},
      {"ERR_SOCKET_CONNECT: Could not connect to 127.0.0.1" + fffd + ":" +
           std::to_string(server.port()) + ": ",
       true},
      {"ERR_SOCKET_CONNECT: Could not connect to \xC3\xA9\0x:"s + std::to_string(refusing.port()) +
           ": Host name contains a NUL character",
       false},
      {"TypeError: QuorvaneSocket.addListener: QuorvaneSocket sends no event 'onData" + fffd + "'",
       false},
  };
  const auto reports = harness.log->reportTexts();
  ASSERT_EQ(reports.size(), expected.size()) << ::testing::PrintToString(reports);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [text, followedByReason] = expected[i];
    // True marks a text that is only the beginning of the report, with a reason of unknown wording
    // after it.
    if (followedByReason) {
      EXPECT_TRUE(reports[i].starts_with(text)) << ::testing::PrintToString(reports[i]);
      EXPECT_GT(reports[i].size(), text.size()) << "no reason given: " << reports[i];
    } else {
      // Both sides are std::string, so the comparison covers the full length, including what
      // follows a NUL.
      EXPECT_EQ(reports[i], text);
    }
  }
  EXPECT_TRUE(harness.log->failures().empty()) << ::testing::PrintToString(harness.log->failures());
}

}  // namespace
}  // namespace runtime_test
