// One measurement per run, printed as one number on standard output:
//
//   bench_client ROW PORT AMOUNT [PARALLEL]
//
// ROW is limit-, native- or script- followed by read, write or churn, or
// native-memory or script-write-memory. AMOUNT is bytes for read and write,
// connections for churn and native-memory, characters of the written text
// for script-write-memory; PARALLEL is the number of churn lanes.
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

#include "bench/client/rows.h"

namespace {

using namespace bench::client;

struct Arguments {
  std::uint16_t port;
  std::uint64_t amount;
  unsigned parallel;
};

using Measure = std::function<double(const Arguments&)>;

const std::map<std::string, Measure>& measurements() {
  static const std::map<std::string, Measure> rows{
      {"limit-read", [](const Arguments& a) { return limitRead(a.port, a.amount); }},
      {"limit-write", [](const Arguments& a) { return limitWrite(a.port, a.amount); }},
      {"limit-churn", [](const Arguments& a) { return limitChurn(a.port, a.amount, a.parallel); }},
      {"native-read", [](const Arguments& a) { return nativeRead(a.port, a.amount); }},
      {"native-write", [](const Arguments& a) { return nativeWrite(a.port, a.amount); }},
      {"native-churn",
       [](const Arguments& a) { return nativeChurn(a.port, a.amount, a.parallel); }},
      {"native-memory",
       [](const Arguments& a) { return nativeMemory(a.port, static_cast<unsigned>(a.amount)); }},
      {"script-read", [](const Arguments& a) { return scriptRead(a.port, a.amount); }},
      {"script-write", [](const Arguments& a) { return scriptWrite(a.port, a.amount); }},
      {"script-churn",
       [](const Arguments& a) { return scriptChurn(a.port, a.amount, a.parallel); }},
      {"script-write-memory",
       [](const Arguments& a) { return scriptWriteMemory(a.port, a.amount); }},
  };
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || !measurements().contains(argv[1])) {
    std::cerr << "usage: bench_client ROW PORT AMOUNT [PARALLEL]; ROW is one of:";
    for (const auto& [name, measure] : measurements()) std::cerr << " " << name;
    std::cerr << "\n";
    return 2;
  }
  const Arguments arguments{static_cast<std::uint16_t>(std::stoul(argv[2])), std::stoull(argv[3]),
                            argc > 4 ? static_cast<unsigned>(std::stoul(argv[4])) : 1u};
  try {
    std::cout << measurements().at(argv[1])(arguments) << std::endl;
  } catch (const std::exception& error) {
    std::cerr << "bench_client " << argv[1] << ": " << error.what() << "\n";
    return 1;
  }
  return 0;
}
