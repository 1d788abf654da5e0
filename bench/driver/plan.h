#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/driver/child_process.h"

namespace bench::driver {

// How much work each measurement does.
struct Sizes {
  unsigned rounds;
  std::uint64_t streamBytes;    // read rows: bytes per connection
  std::uint64_t writeBytes;     // write rows: bytes per connection
  std::uint64_t holdBytes;      // memory row: bytes the server offers each connection
  std::uint64_t serialChurn;    // churn rows: connections, one at a time
  std::uint64_t parallelChurn;  // churn rows: connections, 64 at once
  unsigned parallelLanes;
  unsigned memoryConnections;
  std::uint64_t memoryTextLength;  // write memory row: characters of the one base64 text
  std::string microMinTime;        // seconds per micro-benchmark
};

Sizes fullSizes();
Sizes smokeSizes();

// Where the programs are.
struct Tools {
  std::string client;
  std::string server;
  std::string micro;
  std::string node;
  std::string nodeScripts;
};

// One child process per round, whose output gives the figures of one or more
// rows, by row label.
struct Job {
  std::function<std::vector<std::string>(unsigned round)> command;
  std::function<std::map<std::string, double>(const std::string& output)> figures;
};

// The churn ports the server must offer: one per churn measurement.
unsigned churnListenersNeeded(const Sizes& sizes);

std::vector<Job> makeJobs(const Sizes& sizes, const Tools& tools, const ServerProcess& server);

// What a row must reach; ratios are of the row's median figure to the median
// of its peer or limit row.
struct Goal {
  enum class Kind { timesPeerAtLeast, timesPeerAtMost, timesLimitAtLeast, atLeast, atMost } kind;
  double value;
};

struct Row {
  std::string label;
  std::string unit;
  std::string peer;         // label of the row it is compared with, or empty
  std::string limit;        // label of the row it is compared with, or empty
  std::vector<Goal> goals;  // none: a reference row
};

std::vector<Row> tableRows();

}  // namespace bench::driver
