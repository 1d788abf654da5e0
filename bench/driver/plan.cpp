/*
 * Defines what is measured and how it is judged: a list of jobs, each a command line with a parser
 * for its output, and a list of table rows with their goals. Nothing runs here; the driver asks a
 * job for its command in each round and hands the child's output back to the job's parser. Jobs
 * and rows meet only through their label text, part of which is put together separately in both
 * places, so a label must change on both sides or its row finds no figures.
 */
#include "bench/driver/plan.h"

#include <sstream>
#include <stdexcept>

#include "bench/driver/micro_output.h"

namespace bench::driver {
namespace {

using Kind = Goal::Kind;

constexpr std::uint64_t mebibyte = 1 << 20;

// Shared by makeJobs and tableRows, so that these labels cannot drift apart.
const std::string rawWriteLabel = "write, Node raw buffers";
const std::string writeMemoryPeerLabel = "write memory, peer (Node)";
const std::string writeMemoryScriptLabel = "write memory, bridge JavaScript";

// The one number a client prints as its result.
std::function<std::map<std::string, double>(const std::string&)> oneFigure(std::string label) {
  // Reads the first number and ignores what follows it: "812.5 x" gives 812.5. Output that does
  // not begin with a number throws, which the driver counts as a failed measurement.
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
// Must equal the number of churn groups that makeJobs adds, whose indexes run from 0 to one less
// than this. Both the port count and the port index are built on it.
constexpr unsigned churnGroups = 2;

using Arguments = std::function<std::vector<std::string>(unsigned round, unsigned client)>;

// A job of `program` followed by `arguments` of its round, giving the row
// `label`.
Job job(std::vector<std::string> program, Arguments arguments, unsigned client,
        const std::string& label) {
  // Captures by copy, because the job is called long after the arguments of this function are
  // gone. The client number is fixed here, while the round arrives with each call.
  return {[=](unsigned round) {
            auto argv = program;
            const auto rest = arguments(round, client);
            argv.insert(argv.end(), rest.begin(), rest.end());
            return argv;
          },
          oneFigure(label)};
}

// The same measurement by each client of a group; `clientRow` names it for
// bench_client, `script` for Node.js.
void addGroup(std::vector<Job>& jobs, const Tools& tools, const std::string& group,
              const std::string& clientRow, const std::string& script, const Arguments& arguments) {
  // The numbers 0 to 3 passed in this function tell the clients of a group apart. They must stay
  // distinct and below clientsPerGroup, or two churn measurements would share a port.
  jobs.push_back(job({tools.client, "limit-" + clientRow}, arguments, 0, group + ", limit"));
  jobs.push_back(
      job({tools.node, tools.nodeScripts + "/" + script}, arguments, 1, group + ", peer (Node)"));
  jobs.push_back(
      job({tools.client, "native-" + clientRow}, arguments, 2, group + ", bridge native"));
  jobs.push_back(
      job({tools.client, "script-" + clientRow}, arguments, 3, group + ", bridge JavaScript"));
}

}  // namespace

// With an odd number of rounds the median is a figure that was really measured, not the mean of
// two, as long as no round fails.
Sizes fullSizes() {
  return {.rounds = 5,
          .streamBytes = 512 * mebibyte,
          .writeBytes = 256 * mebibyte,
          .holdBytes = 4 * mebibyte,
          .serialChurn = 2000,
          .parallelChurn = 6400,
          .parallelLanes = 64,
          .memoryConnections = 64,
          .memoryTextLength = 64 * mebibyte,
          .microMinTime = "0.2"};
}

// Cuts the amounts of work but keeps the lanes and the memory connections of the full run, so the
// same degree of parallelism is exercised.
Sizes smokeSizes() {
  return {.rounds = 1,
          .streamBytes = 4 * mebibyte,
          .writeBytes = 4 * mebibyte,
          .holdBytes = 4 * mebibyte,
          .serialChurn = 50,
          .parallelChurn = 256,
          .parallelLanes = 64,
          .memoryConnections = 64,
          .memoryTextLength = 4 * mebibyte,
          .microMinTime = "0.01"};
}

// One port for each round, group and client: 5 rounds give 5 * 2 * 4 = 40. It must cover each
// index that the churn arguments in makeJobs compute.
unsigned churnListenersNeeded(const Sizes& sizes) {
  return sizes.rounds * churnGroups * clientsPerGroup;
}

std::vector<Job> makeJobs(const Sizes& sizes, const Tools& tools, const ServerProcess& server) {
  const auto text = [](auto value) { return std::to_string(value); };
  // Arguments that are the same for each round and client.
  const auto fixed = [](std::vector<std::string> arguments) {
    return [arguments](unsigned, unsigned) { return arguments; };
  };
  // A fresh churn port for every churn measurement of every round.
  const auto& churnPorts = server.ports("churn");
  // The port list is held by reference, so the server must outlive the jobs; the other values are
  // copied into the returned function.
  const auto churn = [&](unsigned groupIndex, std::uint64_t count, unsigned lanes) {
    return [=, &churnPorts](unsigned round, unsigned client) {
      // Numbers the measurements without gaps or repeats: round 1, group 1, client 2 gives (1 * 2
      // + 1) * 4 + 2 = 14. The last of 5 rounds ends at (4 * 2 + 1) * 4 + 3 = 39, the last of 40
      // ports.
      const unsigned index = (round * churnGroups + groupIndex) * clientsPerGroup + client;
      return std::vector<std::string>{text(churnPorts.at(index)), text(count), text(lanes)};
    };
  };
  std::vector<Job> jobs;
  addGroup(jobs, tools, "read", "read", "read.js",
           fixed({text(server.ports("stream").at(0)), text(sizes.streamBytes)}));
  const auto drain = fixed({text(server.ports("drain").at(0)), text(sizes.writeBytes)});
  addGroup(jobs, tools, "write", "write", "write.js", drain);
  // The peer decodes each chunk from base64 as the bridge must; this one
  // writes the decoded buffer again and again.
  jobs.push_back(job(
      {tools.node, tools.nodeScripts + "/write.js"},
      [drain](unsigned round, unsigned client) {
        // A copy of the ordinary write arguments, with the extra word at the end, so this row
        // moves the same number of bytes to the same port.
        auto arguments = drain(round, client);
        arguments.push_back("raw");
        return arguments;
      },
      1, rawWriteLabel));
  addGroup(jobs, tools, "churn 1", "churn", "churn.js", churn(0, sizes.serialChurn, 1));
  addGroup(jobs, tools, "churn 64", "churn", "churn.js",
           churn(1, sizes.parallelChurn, sizes.parallelLanes));
  const std::vector<std::string> memory{tools.client, "native-memory",
                                        text(server.ports("hold").at(0)),
                                        text(sizes.memoryConnections)};
  jobs.push_back({[memory](unsigned) { return memory; }, oneFigure("memory, bridge native")});
  // Both write memory jobs get the same port and text length, which makes their figures
  // comparable.
  const auto oneText = fixed({text(server.ports("drain").at(0)), text(sizes.memoryTextLength)});
  jobs.push_back(
      job({tools.node, tools.nodeScripts + "/write_memory.js"}, oneText, 1, writeMemoryPeerLabel));
  jobs.push_back(job({tools.client, "script-write-memory"}, oneText, 3, writeMemoryScriptLabel));
  const std::vector<std::string> micro{tools.micro, "--benchmark_format=csv",
                                       "--benchmark_min_time=" + sizes.microMinTime};
  // The only job that fills several rows: one child yields the three micro-benchmark figures.
  jobs.push_back({[micro](unsigned) { return micro; }, microFigures});
  return jobs;
}

// The order here is the order of the printed table. Peer and limit are labels of other rows, and
// an empty one leaves that ratio blank.
std::vector<Row> tableRows() {
  std::vector<Row> rows;
  // Adds the four rows of a group. The limit and peer rows refer to each other, so each shows its
  // ratio to the other, and they have no goals.
  const auto group = [&](const std::string& name, const std::string& unit, double nativeTimesPeer,
                         double nativeTimesLimit, double scriptTimesPeer) {
    const std::string peer = name + ", peer (Node)";
    const std::string limit = name + ", limit";
    rows.push_back({limit, unit, peer, "", {}});
    rows.push_back({peer, unit, "", limit, {}});
    std::vector<Goal> native{{Kind::timesPeerAtLeast, nativeTimesPeer}};
    // A factor of 0 means that there is no goal against the limit; of the calls below, only "read"
    // sets one.
    if (nativeTimesLimit > 0) native.push_back({Kind::timesLimitAtLeast, nativeTimesLimit});
    rows.push_back({name + ", bridge native", unit, peer, limit, native});
    rows.push_back({name + ", bridge JavaScript",
                    unit,
                    peer,
                    limit,
                    {{Kind::timesPeerAtLeast, scriptTimesPeer}}});
  };
  // With a peer at 200 MB/s and a limit of 800 MB/s, the native row must reach both 300 (1.5 times
  // the peer) and 400 (half the limit), so 400 decides.
  group("read", "MB/s", 1.5, 0.5, 1.0);
  group("write", "MB/s", 1.0, 0, 1.0);
  rows.push_back({rawWriteLabel, "MB/s", "write, peer (Node)", "write, limit", {}});
  group("churn 1", "conn/s", 1.0, 0, 1.0);
  group("churn 64", "conn/s", 1.0, 0, 1.0);
  // Memory is better when smaller, so this goal and the one for the script's write memory are
  // upper bounds.
  rows.push_back({"memory, bridge native", "MiB", "", "", {{Kind::atMost, 8.0}}});
  rows.push_back({writeMemoryPeerLabel, "MiB", "", "", {}});
  rows.push_back(
      {writeMemoryScriptLabel, "MiB", writeMemoryPeerLabel, "", {{Kind::timesPeerAtMost, 1.0}}});
  rows.push_back({microEncodeLabel, "GB/s", "", "", {{Kind::atLeast, 3.0}}});
  rows.push_back({microDecodeLabel, "GB/s", "", "", {{Kind::atLeast, 2.0}}});
  rows.push_back({microEventLabel, "us", "", "", {}});
  return rows;
}

}  // namespace bench::driver
