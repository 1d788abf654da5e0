// Runs every benchmark row against one bench server, interleaved over several
// rounds, and prints the table of medians.
//
//   bench_driver [--smoke] [--rounds N]
//
// --smoke runs small sizes once and checks no target. The exit status is 0
// unless a measurement failed to run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "bench/common/stopwatch.h"
#include "bench/driver/child_process.h"
#include "bench/driver/plan.h"
#include "bench/driver/table.h"

namespace {

namespace fs = std::filesystem;
using namespace bench::driver;

// Each measurement is bounded; a child that overruns is killed.
constexpr std::chrono::seconds childLimit(90);

// Walks PATH from left to right and tries both names in one folder before moving to the next, so a
// "nodejs" in an earlier folder wins over a "node" in a later one. With PATH unset, only /usr/bin
// is searched.
std::string findNode() {
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/usr/bin";
  // For "/a:/b" (size 5) the passes cover 0 to 2 and 3 to 5. The last find gives npos, which min
  // cuts to 5, so start becomes 6 and the loop ends.
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    for (const char* name : {"node", "nodejs"}) {
      const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  throw std::runtime_error("Node.js (node or nodejs) is not on PATH");
}

Tools findTools() {
  // The link names the running binary itself, so the sibling programs are found whatever the
  // working directory is.
  const fs::path here = fs::canonical("/proc/self/exe").parent_path();
  return {.client = here / "bench_client",
          .server = here / "bench_server",
          .micro = here / "bench_micro",
          .node = findNode(),
          .nodeScripts = BENCH_SOURCE_DIR "/node"};
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  unsigned rounds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--smoke") {
      smoke = true;
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = static_cast<unsigned>(std::stoul(argv[++i]));
    } else {
      std::cerr << "usage: bench_driver [--smoke] [--rounds N]\n";
      return 2;
    }
  }
  Sizes sizes = smoke ? smokeSizes() : fullSizes();
  // A count of 0 keeps the preset. This must come before the server starts, because the number of
  // churn ports grows with the rounds: 5 rounds need 40, 1 round needs 8.
  if (rounds > 0) sizes.rounds = rounds;

  try {
    const bench::Stopwatch stopwatch;
    const Tools tools = findTools();
    // Declared before the jobs so that it is destroyed after them: the churn commands keep a
    // reference to its port list.
    const ServerProcess server({tools.server, "--stream-bytes", std::to_string(sizes.streamBytes),
                                "--drain-bytes", std::to_string(sizes.writeBytes), "--hold-bytes",
                                std::to_string(sizes.holdBytes), "--churn-listeners",
                                std::to_string(churnListenersNeeded(sizes))});
    const std::vector<Job> jobs = makeJobs(sizes, tools, server);
    Results results;
    int failures = 0;
    // Each round starts one job further on, so that no row always runs
    // first or always follows the same neighbour.
    for (unsigned round = 0; round < sizes.rounds; ++round) {
      std::cerr << "round " << round + 1 << " of " << sizes.rounds << "\n";
      for (std::size_t step = 0; step < jobs.size(); ++step) {
        const Job& job = jobs[(step + round) % jobs.size()];
        const std::vector<std::string> argv = job.command(round);
        const ChildOutcome outcome = runChild(argv, childLimit);
        // A failed child and output that cannot be parsed both end in the catch below, which
        // counts the failure and lets the run go on. The figures are parsed in full before the
        // first is stored, so a bad output adds nothing to the results.
        try {
          if (!outcome.succeeded) throw std::runtime_error(outcome.failure);
          for (const auto& [label, figure] : job.figures(outcome.output)) {
            results[label].push_back(figure);
          }
        } catch (const std::exception& error) {
          ++failures;
          std::cerr << "FAILED: " << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": "
                    << error.what() << "\n"
                    << outcome.errors;
        }
      }
    }
    std::cout << "\n";
    // A smoke run passes false here, so the goals are printed but not judged.
    printTable(std::cout, tableRows(), results, !smoke);
    std::cout << "\n"
              << sizes.rounds << (sizes.rounds == 1 ? " round" : " rounds") << ", medians, in "
              << static_cast<int>(stopwatch.seconds() + 0.5) << " s\n";
    // Only failed measurements count here; a missed goal shows in the table and leaves the status
    // at 0.
    return failures == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "bench_driver: " << error.what() << "\n";
    return 1;
  }
}
