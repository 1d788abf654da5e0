#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// What the fuzz targets share: a fault ends the run with its description.
namespace soak::fuzz {

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz fault: %s\n", what.c_str());
  std::abort();
}

inline void require(bool condition, const std::string& what) {
  if (!condition) fail(what);
}

}  // namespace soak::fuzz
