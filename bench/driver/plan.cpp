#include "bench/driver/plan.h"

#include <sstream>
#include <stdexcept>

#include "bench/driver/micro_output.h"

namespace bench::driver {
namespace {

using Kind = Goal::Kind;

constexpr std::uint64_t mebibyte = 1 << 20;

// The one number a client prints as its result.
std::function<std::map<std::string, double>(const std::string&)> oneFigure(std::string label) {
  return [label = std::move(label)](const std::string& output) {
    std::istringstream words(output);
    double figure = 0;
    if (!(words >> figure)) throw std::runtime_error(label + ": no figure in \"" + output + "\"");
    return std::map<std::string, double>{{label, figure}};
  };
}

// The clients of every group: the limit client, Node.js, the native host
// and the bundle.
constexpr unsigned clientsPerGroup = 4;
constexpr unsigned churnGroups = 2;

using Arguments = std::function<std::vector<std::string>(unsigned round, unsigned client)>;

// The same measurement by each client of a group; `clientRow` names it for
// bench_client, `script` for Node.js.
void addGroup(std::vector<Job>& jobs, const Tools& tools, const std::string& group,
              const std::string& clientRow, const std::string& script, const Arguments& arguments) {
  const auto add = [&](unsigned client, std::vector<std::string> program, const std::string& label) {
    jobs.push_back({[=](unsigned round) {
                      auto argv = program;
                      const auto rest = arguments(round, client);
                      argv.insert(argv.end(), rest.begin(), rest.end());
                      return argv;
                    },
                    oneFigure(group + ", " + label)});
  };
  add(0, {tools.client, "limit-" + clientRow}, "limit");
  add(1, {tools.node, tools.nodeScripts + "/" + script}, "peer (Node)");
  add(2, {tools.client, "native-" + clientRow}, "bridge native");
  add(3, {tools.client, "script-" + clientRow}, "bridge JavaScript");
}

}  // namespace

Sizes fullSizes() {
  return {.rounds = 5,
          .streamBytes = 512 * mebibyte,
          .writeBytes = 256 * mebibyte,
          .holdBytes = 4 * mebibyte,
          .serialChurn = 2000,
          .parallelChurn = 6400,
          .parallelLanes = 64,
          .memoryConnections = 64,
          .microMinTime = "0.2"};
}

Sizes smokeSizes() {
  return {.rounds = 1,
          .streamBytes = 4 * mebibyte,
          .writeBytes = 4 * mebibyte,
          .holdBytes = 4 * mebibyte,
          .serialChurn = 50,
          .parallelChurn = 256,
          .parallelLanes = 64,
          .memoryConnections = 64,
          .microMinTime = "0.01"};
}

unsigned churnListenersNeeded(const Sizes& sizes) {
  return sizes.rounds * churnGroups * clientsPerGroup;
}

std::vector<Job> makeJobs(const Sizes& sizes, const Tools& tools, const ServerProcess& server) {
  const auto text = [](auto value) { return std::to_string(value); };
  const auto fixed = [](std::vector<std::string> arguments) {
    return [arguments](unsigned, unsigned) { return arguments; };
  };
  // A fresh churn port for every churn measurement of every round.
  const auto& churnPorts = server.ports("churn");
  const auto churn = [&](unsigned groupIndex, std::uint64_t count, unsigned lanes) {
    return [=, &churnPorts](unsigned round, unsigned client) {
      const unsigned index = (round * churnGroups + groupIndex) * clientsPerGroup + client;
      return std::vector<std::string>{text(churnPorts.at(index)), text(count), text(lanes)};
    };
  };
  std::vector<Job> jobs;
  addGroup(jobs, tools, "read", "read", "read.js",
           fixed({text(server.ports("stream").at(0)), text(sizes.streamBytes)}));
  addGroup(jobs, tools, "write", "write", "write.js",
           fixed({text(server.ports("drain").at(0)), text(sizes.writeBytes)}));
  addGroup(jobs, tools, "churn 1", "churn", "churn.js", churn(0, sizes.serialChurn, 1));
  addGroup(jobs, tools, "churn 64", "churn", "churn.js",
           churn(1, sizes.parallelChurn, sizes.parallelLanes));
  const std::vector<std::string> memory{tools.client, "native-memory",
                                        text(server.ports("hold").at(0)),
                                        text(sizes.memoryConnections)};
  jobs.push_back({[memory](unsigned) { return memory; }, oneFigure("memory, bridge native")});
  const std::vector<std::string> micro{tools.micro, "--benchmark_format=csv",
                                       "--benchmark_min_time=" + sizes.microMinTime};
  jobs.push_back({[micro](unsigned) { return micro; }, microFigures});
  return jobs;
}

std::vector<Row> tableRows() {
  std::vector<Row> rows;
  const auto group = [&](const std::string& name, const std::string& unit, double nativeTimesPeer,
                         double nativeTimesLimit, double scriptTimesPeer) {
    const std::string peer = name + ", peer (Node)";
    const std::string limit = name + ", limit";
    rows.push_back({limit, unit, peer, "", {}});
    rows.push_back({peer, unit, "", limit, {}});
    std::vector<Goal> native{{Kind::timesPeerAtLeast, nativeTimesPeer}};
    if (nativeTimesLimit > 0) native.push_back({Kind::timesLimitAtLeast, nativeTimesLimit});
    rows.push_back({name + ", bridge native", unit, peer, limit, native});
    rows.push_back({name + ", bridge JavaScript", unit, peer, limit,
                    {{Kind::timesPeerAtLeast, scriptTimesPeer}}});
  };
  group("read", "MB/s", 1.5, 0.5, 1.0);
  group("write", "MB/s", 1.0, 0, 1.0);
  group("churn 1", "conn/s", 1.0, 0, 1.0);
  group("churn 64", "conn/s", 1.0, 0, 1.0);
  rows.push_back({"memory, bridge native", "MiB", "", "", {{Kind::atMost, 8.0}}});
  rows.push_back({microEncodeLabel, "GB/s", "", "", {{Kind::atLeast, 3.0}}});
  rows.push_back({microDecodeLabel, "GB/s", "", "", {{Kind::atLeast, 2.0}}});
  rows.push_back({microEventLabel, "us", "", "", {}});
  return rows;
}

}  // namespace bench::driver
