// Runs the built application folder as a process against servers of the
// test's own on the loopback interface.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/support/app_process.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/loopback_socket.h"

namespace {

using host_test_support::AppProcess;
using host_test_support::ProcessEnd;
using host_test_support::TemporaryFolder;
using testing_support::LoopbackFamily;
using testing_support::LoopbackListener;
using testing_support::LoopbackSocket;

// Also the source of the file name and the Info.plist that a copied application folder uses.
const std::filesystem::path appExecutable = QUORVANE_APP_EXECUTABLE;
// The application with a module whose destroy hook blocks for 30 s.
const std::filesystem::path stuckTeardownAppExecutable = QUORVANE_STUCK_TEARDOWN_APP_EXECUTABLE;
// The status of an application whose tear-down did not finish in time.
constexpr int tearDownOverdueStatus = 3;
// Tests that look for "runtime:" lines on standard error start the application with this setting.
const std::vector<std::string> traceRuntime{"QUORVANE_RUNTIME_TRACE=1"};
// An upper bound for a wait, not an expected duration.
constexpr std::chrono::seconds limit{60};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// tcp://127.0.0.1:PORT or tcp://[::1]:PORT
std::string urlOf(const LoopbackListener& server) {
  // An IPv6 address contains colons, so the brackets are needed to separate it from the port.
  const std::string host = server.family() == LoopbackFamily::ipv6 ? "[::1]" : "127.0.0.1";
  return "tcp://" + host + ":" + std::to_string(server.port());
}

// A reply as long as the request, and visibly not an echo of it.
std::string upperCase(std::string text) {
  // toupper is undefined for negative values, so the characters are taken as unsigned. A line end
  // passes through unchanged.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// An empty end means the wait ran out. The ASSERT leaves only this helper, not the calling test,
// but it protects the reads of end below it. A death by signal is reported apart from a non-zero
// status.
void expectCleanExit(const std::optional<ProcessEnd>& end, const AppProcess& app) {
  ASSERT_TRUE(end) << "the application did not end";
  EXPECT_TRUE(end->exited) << "killed by signal " << end->signal << "\n" << app.standardError();
  EXPECT_EQ(end->status, 0) << app.standardError();
}

// Failing means exiting with a non-zero status. Being killed by a signal does not count, so a
// crash can't pass for an orderly failure.
void expectFailedExit(const std::optional<ProcessEnd>& end, const AppProcess& app) {
  ASSERT_TRUE(end) << "the application did not end";
  EXPECT_TRUE(end->exited) << "killed by signal " << end->signal << "\n" << app.standardError();
  EXPECT_NE(end->status, 0);
}

// A copy of the application folder, with the executable of a build of the
// application, whose bundle a test chooses.
class CopiedAppFolder {
 public:
  // The copy takes the usual executable name even when it comes from another build, and Info.plist
  // comes from the normal application folder. No bundle is copied, so the folder has none until
  // writeBundle is called.
  explicit CopiedAppFolder(const std::filesystem::path& sourceExecutable = appExecutable) {
    std::filesystem::copy_file(sourceExecutable, executable());
    std::filesystem::copy_file(appExecutable.parent_path() / "Info.plist",
                               folder_.path() / "Info.plist");
  }

  std::filesystem::path executable() const { return folder_.path() / appExecutable.filename(); }

  // The temporary stream is closed when the statement ends, so the text is complete on disk before
  // a test starts the process. Call this before creating the AppProcess.
  void writeBundle(const std::string& text) const {
    std::ofstream(folder_.path() / "main.jsbundle") << text;
  }

 private:
  // Tests declare the folder before the process, so the process object is destroyed first and the
  // folder outlasts it.
  TemporaryFolder folder_;
};

// One way to open the application; the name becomes the suffix of the test's name.
struct Opening {
  const char* name;
  LoopbackFamily family;
  bool asWebActivity;  // the URL as a web-browsing activity's page, not as --url
};

class AppProcessTalkTest : public testing::TestWithParam<Opening> {};

TEST_P(AppProcessTalkTest, TheBundleTalksToTheServerItWasOpenedWithThenTheAppEnds) {
  // The server listens before the application starts, so the port in the URL is already open when
  // the bundle connects. A machine without this address family skips the test instead of failing
  // it.
  LoopbackListener server(GetParam().family);
  if (!server.isListening()) GTEST_SKIP() << "no loopback for this address family";
  const std::vector<std::string> arguments =
      GetParam().asWebActivity
          ? std::vector<std::string>{"--activity-type", "NSUserActivityTypeBrowsingWeb",
                                     "--webpage-url", urlOf(server)}
          : std::vector<std::string>{"--url", urlOf(server)};
  AppProcess app(appExecutable, arguments, traceRuntime);

  LoopbackSocket connection = server.accept(limit);
  ASSERT_TRUE(connection.isValid()) << app.standardError();
  const auto request = connection.readLine(limit);
  ASSERT_TRUE(request) << app.standardError();
  const std::string reply = upperCase(*request);
  ASSERT_TRUE(connection.writeAll(reply));
  EXPECT_TRUE(connection.readUntilEnd(limit).has_value()) << "the bundle did not close";

  // No signal is sent in this test: once the connection is closed, the application has to end by
  // itself.
  const auto end = app.waitForEnd(limit);
  expectCleanExit(end, app);
  // The reply's last character is left out of the comparison: for a reply of "HELLO\n" the output
  // must contain "received: HELLO".
  EXPECT_TRUE(contains(app.standardOutput(), "received: " + reply.substr(0, reply.size() - 1)))
      << app.standardOutput();
  EXPECT_TRUE(contains(app.standardError(), "runtime: idle")) << app.standardError();
  EXPECT_TRUE(contains(app.standardError(), "runtime: modules destroyed")) << app.standardError();
}

INSTANTIATE_TEST_SUITE_P(Openings, AppProcessTalkTest,
                         testing::Values(Opening{"UrlIPv4", LoopbackFamily::ipv4, false},
                                         Opening{"UrlIPv6", LoopbackFamily::ipv6, false},
                                         Opening{"WebActivity", LoopbackFamily::ipv4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameter is the number of the signal that ends the application.
class AppProcessSignalTest : public testing::TestWithParam<int> {};

TEST_P(AppProcessSignalTest, EndsCleanlyWhileItsConnectionIsOpen) {
  LoopbackListener server(LoopbackFamily::ipv4);
  ASSERT_TRUE(server.isListening());
  AppProcess app(appExecutable, {"--url", urlOf(server)}, traceRuntime);

  LoopbackSocket connection = server.accept(limit);
  ASSERT_TRUE(connection.isValid()) << app.standardError();
  // The bundle has sent its line and now waits for a reply that never comes.
  ASSERT_TRUE(connection.readLine(limit)) << app.standardError();

  // Sent only after the request line has arrived, so the bundle is known to be running with its
  // connection open.
  app.sendSignal(GetParam());
  // The socket bridge's destroy hook closes the connection.
  EXPECT_TRUE(connection.readUntilEnd(limit).has_value());
  const auto end = app.waitForEnd(limit);
  expectCleanExit(end, app);
  EXPECT_TRUE(contains(app.standardError(), "runtime: modules destroyed")) << app.standardError();
  // The test never replied, so a "received:" line would mean that the bundle had taken the closing
  // of the connection for an answer.
  EXPECT_FALSE(contains(app.standardOutput(), "received:")) << app.standardOutput();
}

// sigabbrev_np gives the name without its prefix, such as "INT" or "TERM", which is valid as a
// test name suffix.
INSTANTIATE_TEST_SUITE_P(EndingSignals, AppProcessSignalTest, testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return sigabbrev_np(info.param); });

// Keeps the JavaScript thread in an endless loop that prints "spinning" once
// it has run for 300 ms, past several of the engine's checks for a stop.
const char* const spinFunction = R"js(
function spin() {
  var start = Date.now();
  var told = false;
  for (;;) {
    if (!told && Date.now() - start > 300) { told = true; console.log("spinning"); }
  }
}
)js";

// The timer lets App return before the loop begins, so the thread gets stuck in a later callback
// and not while the component is starting. This bundle ignores its launch URL.
const std::string busyBundle = std::string(spinFunction) + R"js(
AppRegistry.registerComponent("main", function () {
  return function App() { setTimeout(spin, 0); };
});
)js";

// Opens two connections to the server of its URL and reads what they stream;
// once both have delivered data, spins.
const std::string streamingBusyBundle = std::string(spinFunction) + R"js(
AppRegistry.registerComponent("main", function () {
  return function App(properties, launchOptions) {
    var socket = NativeModules.QuorvaneSocket;
    var port = Number(/:(\d+)$/.exec(launchOptions.url)[1]);
    var delivered = {};
    var spinning = false;
    socket.addListener("onData", function (event) {
      socket.ack(event.id, event.data.length / 4 * 3 - /=*$/.exec(event.data)[0].length);
      delivered[event.id] = true;
      if (spinning || Object.keys(delivered).length < 2) return;
      spinning = true;
      setTimeout(spin, 100);
    });
    socket.connect("127.0.0.1", port, 5000);
    socket.connect("127.0.0.1", port, 5000);
  };
});
)js";

// Writes to the connection until `stop`, or until the application has ended it.
void stream(LoopbackSocket& connection, const std::atomic<bool>& stop) {
  // One 64 KiB block, sent again and again, so there is more data to deliver for as long as the
  // connection accepts it.
  const std::vector<std::uint8_t> chunk(65536, 'x');
  while (!stop) {
    // Zero bytes written can mean a full connection, as when the spinning bundle has stopped
    // reading, or one that has ended. Only the second case leaves the loop. The 20 ms bound brings
    // a stalled write back to check the stop flag.
    if (connection.writeUntilStalled(chunk, std::chrono::milliseconds(20)) == 0 &&
        connection.endedByPeer(std::chrono::milliseconds(0))) {
      return;
    }
  }
}

class AppProcessBusyTest : public testing::TestWithParam<int> {};

TEST_P(AppProcessBusyTest, AnEndingSignalStopsTheBusyBundleAndTheAppEndsCleanly) {
  const CopiedAppFolder folder;
  folder.writeBundle(busyBundle);
  // The URL only has to be present: this bundle never connects to it.
  AppProcess app(folder.executable(), {"--url", "tcp://127.0.0.1:9"}, traceRuntime);
  // The signal must find the JavaScript thread inside the endless loop. Sent earlier, it could end
  // an application that was still idle, and the test would prove nothing about a busy one.
  ASSERT_TRUE(app.waitForOutput("spinning", limit)) << app.standardError();

  app.sendSignal(GetParam());
  const auto end = app.waitForEnd(limit);
  expectCleanExit(end, app);
  EXPECT_TRUE(contains(app.standardError(), "runtime: modules destroyed")) << app.standardError();
  // Stopping the script by force must not be reported as an error of the script.
  EXPECT_FALSE(contains(app.standardError(), "runtime: uncaught")) << app.standardError();
}

TEST_P(AppProcessBusyTest, WhileConnectionsStreamAnEndingSignalClosesThemAndTheAppEndsCleanly) {
  LoopbackListener server(LoopbackFamily::ipv4);
  ASSERT_TRUE(server.isListening());
  const CopiedAppFolder folder;
  folder.writeBundle(streamingBusyBundle);
  AppProcess app(folder.executable(), {"--url", urlOf(server)}, traceRuntime);
  std::vector<LoopbackSocket> connections;
  for (int i = 0; i < 2; ++i) {
    // The bundle opens both connections itself and spins only after each has delivered data, so
    // both must be accepted before streaming starts.
    connections.push_back(server.accept(limit));
    ASSERT_TRUE(connections.back().isValid()) << app.standardError();
  }

  std::atomic<bool> stop{false};
  std::vector<std::thread> streams;
  // The threads keep references to elements of the vector, so it must not grow from here on, and
  // they must be joined before it is destroyed.
  for (auto& connection : connections) {
    streams.emplace_back([&connection, &stop] { stream(connection, stop); });
  }
  // The result is kept and asserted only after the join. A failed ASSERT here would return while
  // the threads are still joinable, and destroying a joinable std::thread terminates the whole
  // test program.
  const bool spinning = app.waitForOutput("spinning", limit);
  if (spinning) app.sendSignal(GetParam());
  const auto end = app.waitForEnd(limit);
  // Needed even when the application has ended the connections, because in a failing run the
  // writers would otherwise loop forever and the joins would never return.
  stop = true;
  for (auto& thread : streams) thread.join();

  ASSERT_TRUE(spinning) << app.standardError();
  expectCleanExit(end, app);
  EXPECT_TRUE(contains(app.standardError(), "runtime: modules destroyed")) << app.standardError();
  // The socket bridge's destroy hook closed both.
  for (auto& connection : connections) EXPECT_TRUE(connection.endedByPeer(limit));
}

// Two tests with two signals each give four runs.
INSTANTIATE_TEST_SUITE_P(EndingSignals, AppProcessBusyTest, testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return sigabbrev_np(info.param); });

TEST(AppProcessTest, ATearDownThatCannotFinishEndsTheAppAnywayWithItsReason) {
  // This build adds the blocking destroy hook, and the busy bundle keeps the JavaScript thread
  // occupied as well when the signal arrives.
  const CopiedAppFolder folder(stuckTeardownAppExecutable);
  folder.writeBundle(busyBundle);
  AppProcess app(folder.executable(), {"--url", "tcp://127.0.0.1:9"}, traceRuntime);
  ASSERT_TRUE(app.waitForOutput("spinning", limit)) << app.standardError();

  app.sendSignal(SIGTERM);
  // Well before the blocking destroy hook would return by itself.
  const auto end = app.waitForEnd(std::chrono::seconds(25));
  // The wait above is shorter than the hook's 30 s, so an end within it can't be the result of the
  // hook returning.
  ASSERT_TRUE(end) << "the application did not end";
  EXPECT_TRUE(end->exited) << "killed by signal " << end->signal;
  // The exact status matters: it tells an overdue tear-down from a clean end with 0 and from a
  // refused command line with 2.
  EXPECT_EQ(end->status, tearDownOverdueStatus) << app.standardError();
  EXPECT_TRUE(contains(app.standardError(), "did not finish tearing down within 2000 ms"))
      << app.standardError();
  // The absence of this line shows that the process ended without completing the destruction of
  // its modules.
  EXPECT_FALSE(contains(app.standardError(), "runtime: modules destroyed")) << app.standardError();
}

TEST(AppProcessTest, AnActivityThatIsNotWebBrowsingDoesNotReachTheBundle) {
  LoopbackListener server(LoopbackFamily::ipv4);
  ASSERT_TRUE(server.isListening());
  // The same arguments as the WebActivity opening except for the activity type. The server is
  // real, so the failure can't come from an unreachable address.
  AppProcess app(appExecutable,
                 {"--activity-type", "com.example.reading", "--webpage-url", urlOf(server)});
  const auto end = app.waitForEnd(limit);
  expectFailedExit(end, app);
  // The bundle gives the same message as when it is started with no URL at all, which shows that
  // the page address was not passed on.
  EXPECT_TRUE(contains(app.standardError(), "open the application with --url"))
      << app.standardError();
}

// A URL that is not UTF-8 still starts "main", with U+FFFD in place of each
// bad byte; the sample bundle then refuses it and quotes it.
TEST(AppProcessTest, AUrlThatIsNotUtf8ReachesTheBundleWithReplacements) {
  // 0xFF can't begin a UTF-8 sequence, and 0xC3 needs a trail byte but is the last one. Each
  // becomes one U+FFFD, so the quoted URL ends with EF BF BD twice.
  AppProcess app(appExecutable, {"--url", "tcp://127.0.0.1:9/\xFF\xC3"});
  const auto end = app.waitForEnd(limit);
  expectFailedExit(end, app);
  EXPECT_TRUE(contains(app.standardError(), "(got \"tcp://127.0.0.1:9/\xEF\xBF\xBD\xEF\xBF\xBD\")"))
      << app.standardError();
}

TEST(AppProcessTest, WithoutAURLTheBundleFailsAndTheAppEndsWithAFailure) {
  // With no arguments the application still starts and loads its bundle; the failure is the
  // bundle's own complaint.
  AppProcess app(appExecutable, {});
  const auto end = app.waitForEnd(limit);
  expectFailedExit(end, app);
  EXPECT_TRUE(contains(app.standardError(), "open the application with --url"))
      << app.standardError();
}

TEST(AppProcessTest, AnUnknownFlagIsRefusedWithTheUsage) {
  AppProcess app(appExecutable, {"--port", "7"});
  const auto end = app.waitForEnd(limit);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->exited);
  // Compared exactly, since expectFailedExit would accept any non-zero status and could not tell a
  // usage error from a failing bundle.
  EXPECT_EQ(end->status, 2);
  EXPECT_TRUE(contains(app.standardError(), "usage:")) << app.standardError();
}

TEST(AppProcessTest, ABundleThatFailsToLoadEndsTheAppWithTheErrorOnStderr) {
  const CopiedAppFolder folder;
  // The function body and the call are never closed, so parsing fails before any of the script
  // runs. The error must name both the bundle file and the kind of error.
  folder.writeBundle("AppRegistry.registerComponent(\"main\", function () {\n");
  AppProcess app(folder.executable(), {"--url", "tcp://127.0.0.1:9"});
  const auto end = app.waitForEnd(limit);
  expectFailedExit(end, app);
  EXPECT_TRUE(contains(app.standardError(), "main.jsbundle")) << app.standardError();
  EXPECT_TRUE(contains(app.standardError(), "SyntaxError")) << app.standardError();
}

TEST(AppProcessTest, AMissingBundleIsReportedAndEndsTheAppWithAFailure) {
  // writeBundle is not called on purpose: the folder holds just the executable and Info.plist.
  const CopiedAppFolder folder;
  AppProcess app(folder.executable(), {"--url", "tcp://127.0.0.1:9"});
  const auto end = app.waitForEnd(limit);
  expectFailedExit(end, app);
  // The message has to name the root component, which ties the failure to the missing bundle and
  // not to the URL, since the URL given here is well formed.
  EXPECT_TRUE(contains(app.standardError(), "no bundle to load for the root component \"main\""))
      << app.standardError();
}

}  // namespace
