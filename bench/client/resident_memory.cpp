/*
 * Reads the process's current and peak resident set from /proc/self/status and resets the peak
 * through /proc/self/clear_refs, so it works on Linux only.
 */
#include "bench/client/resident_memory.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace bench::client {
namespace {

std::uint64_t statusField(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon makes the whole field name match, not merely its beginning.
    if (line.rfind(name + ":", 0) != 0) continue;
    std::istringstream fields(line.substr(name.size() + 1));
    std::uint64_t kibibytes = 0;
    fields >> kibibytes;
    // The kernel prints these fields in units of 1024 bytes.
    return kibibytes * 1024;
  }
  throw std::runtime_error("/proc/self/status has no " + name);
}

}  // namespace

std::uint64_t residentBytes() { return statusField("VmRSS"); }

std::uint64_t peakResidentBytes() { return statusField("VmHWM"); }

void resetPeakResident() {
  std::ofstream clearRefs("/proc/self/clear_refs");
  clearRefs << "5";
  // The stream buffers the write, so a refusal by the kernel shows only at the flush; a failed
  // open is caught here too.
  if (!clearRefs.flush()) throw std::runtime_error("cannot reset the peak resident set");
}

}  // namespace bench::client
