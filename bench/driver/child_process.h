#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench::driver {

// What a finished child left: its standard output and error, and whether it
// ran to a successful end.
struct ChildOutcome {
  bool succeeded = false;
  std::string output;
  std::string errors;
  std::string failure;  // why it did not succeed
};

// Runs `argv` (argv[0] a path) to its end, killing it after `limit`.
ChildOutcome runChild(const std::vector<std::string>& argv, std::chrono::seconds limit);

// The bench server, running while this object lives; its ports by mode
// (one each, several for churn).
class ServerProcess {
 public:
  explicit ServerProcess(const std::vector<std::string>& argv);
  ~ServerProcess();

  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  const std::vector<std::uint16_t>& ports(const std::string& mode) const;

 private:
  void stop();

  int pid_ = -1;
  int stdinFd_ = -1;
  std::map<std::string, std::vector<std::uint16_t>> ports_;
};

}  // namespace bench::driver
