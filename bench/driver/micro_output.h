#pragma once

#include <map>
#include <string>

namespace bench::driver {

inline const std::string microEncodeLabel = "base64 encode, 64 KiB, 1 core";
inline const std::string microDecodeLabel = "base64 decode, 64 KiB, 1 core";
inline const std::string microEventLabel = "event path, one 64 KiB onData";

// The figures of the micro-benchmarks from their CSV output: the codec in GB/s
// of raw bytes, the event path in microseconds per event.
std::map<std::string, double> microFigures(const std::string& csv);

}  // namespace bench::driver
