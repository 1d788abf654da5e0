// The bridge rows driven by a bundle in the JavaScript runtime; the bundle
// reports its start and its end through BenchProbe.
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bench/client/probe_module.h"
#include "bench/client/resident_memory.h"
#include "bench/client/rows.h"
#include "bench/common/pattern.h"
#include "platform/foundation/base64.h"
#include "platform/network/connection.h"
#include "platform/runtime/runtime.h"
#include "socket/quorvane_socket_module.h"

namespace bench::client {
namespace {

// Runs the bundle bench/js/`bundle` with `initialPropertiesJson` until it
// reports that it is done.
std::shared_ptr<ProbeReport> runBundle(const std::string& bundle,
                                       const std::string& initialPropertiesJson) {
  // Shared because the probe module and the failure callback hold it too, and because the caller
  // reads it after the runtime is gone.
  const auto report = std::make_shared<ProbeReport>();
  {
    platform::runtime::RuntimeOptions options;
    options.modules = {quorvane::socket::quorvaneSocketModuleRegistration(
                           platform::network::makeTcpConnectionFactory()),
                       benchProbeRegistration(report)};
    // A failure of the runtime settles the same completion as the bundle's own report, so the wait
    // below ends at once, not at the time limit. Whichever settles first counts.
    options.onFailure = [report](const std::string& error) { report->finished.fail(error); };
    // The runtime lives only in this block, so it is destroyed before the report is returned, and
    // also when the wait fails and the throw leaves the block.
    platform::runtime::Runtime runtime(std::move(options));
    runtime.loadBundle("file://" BENCH_SOURCE_DIR "/js/" + bundle);
    runtime.runRootComponent("main", initialPropertiesJson, std::nullopt);
    const std::string failure = report->finished.wait(std::chrono::seconds(rowTimeoutSeconds));
    if (!failure.empty()) throw std::runtime_error(failure);
  }
  return report;
}

// The amount the bundle reports per second.
double rateOf(const ProbeReport& report) {
  // Both times come from the probe, so loading the bundle and starting the runtime are left out.
  // The result has a meaning only if the bundle called `begin` before `done`.
  return report.amount / std::chrono::duration<double>(report.ended - report.begun).count();
}

// A JSON object whose values are given as JSON texts already.
std::string jsonObject(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string json = "{";
  for (const auto& [name, value] : members) {
    // A length above 1 means that a member already follows the opening brace. The members port
    // 7000 and amount 5 give {"port":7000,"amount":5}. Nothing is escaped, so a caller passes
    // names and values that are valid JSON as they stand.
    if (json.size() > 1) json += ',';
    json += '"';
    json += name;
    json += "\":";
    json += value;
  }
  json += '}';
  return json;
}

}  // namespace

double scriptRead(std::uint16_t port, std::uint64_t bytes) {
  return rateOf(*runBundle("read.js", jsonObject({{"port", std::to_string(port)},
                                                  {"amount", std::to_string(bytes)}}))) /
         1e6;
}

double scriptWrite(std::uint16_t port, std::uint64_t bytes) {
  // Encoded before the bundle starts, so this work stays outside the time that the probe measures.
  const std::string chunk = platform::foundation::base64Encode(patternBytes(writeChunkBytes));
  // The chunk is the one string value here and brings its own quotes. The base64 alphabet has no
  // quote or backslash, so the text needs no escaping.
  return rateOf(*runBundle("write.js",
                           jsonObject({{"port", std::to_string(port)},
                                       {"amount", std::to_string(bytes)},
                                       {"chunk", '"' + chunk + '"'},
                                       {"chunkBytes", std::to_string(writeChunkBytes)}}))) /
         1e6;
}

double scriptWriteMemory(std::uint16_t port, std::uint64_t textLength) {
  // The returned report is dropped: the call serves to wait for the bundle's end and to throw if
  // it failed.
  runBundle("write_memory.js",
            jsonObject({{"port", std::to_string(port)}, {"length", std::to_string(textLength)}}));
  // The peak is a high-water mark, so it still holds the bundle's use although the runtime is
  // destroyed by now. No reset comes before it, so the runtime's start counts too.
  return static_cast<double>(peakResidentBytes()) / (1 << 20);
}

double scriptChurn(std::uint16_t port, std::uint64_t count, unsigned parallel) {
  // The amount is a number of connections, so the rate is not divided by 1e6 as in the read and
  // write rows.
  return rateOf(*runBundle("churn.js", jsonObject({{"port", std::to_string(port)},
                                                   {"amount", std::to_string(count)},
                                                   {"parallel", std::to_string(parallel)}})));
}

}  // namespace bench::client
