/*
 * Reduces the CSV text of a Google Benchmark run to three labelled figures. The header line is
 * found first and gives the position of each needed column; the later lines are then matched by
 * benchmark name and converted to the unit of their table row. A missing column, an unknown time
 * unit or a missing benchmark throws, so the caller gets the full set or nothing.
 */
#include "bench/driver/micro_output.h"

#include <sstream>
#include <stdexcept>
#include <vector>

namespace bench::driver {
namespace {

// Splits at each comma and strips a pair of enclosing quotes. Nothing is added for an empty field
// after a final comma: "a,b," gives two fields.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> result;
  std::istringstream stream(line);
  std::string field;
  while (std::getline(stream, field, ',')) {
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
      field = field.substr(1, field.size() - 2);
    }
    result.push_back(field);
  }
  return result;
}

// The factor that turns a time in `unit` into microseconds: 2500 ns times 1e-3 is 2.5.
double microsecondsPer(const std::string& unit) {
  if (unit == "ns") return 1e-3;
  if (unit == "us") return 1;
  if (unit == "ms") return 1e3;
  if (unit == "s") return 1e6;
  throw std::runtime_error("unknown time unit " + unit);
}

}  // namespace

std::map<std::string, double> microFigures(const std::string& csv) {
  std::istringstream lines(csv);
  std::string line;
  std::vector<std::string> header;
  // Skips whatever precedes the header. Without a header the loop runs to the end of the text and
  // the first column lookup throws.
  while (header.empty() && std::getline(lines, line)) {
    if (line.rfind("name,", 0) == 0) header = fields(line);
  }
  const auto column = [&](const std::string& name) {
    for (std::size_t i = 0; i < header.size(); ++i) {
      if (header[i] == name) return i;
    }
    throw std::runtime_error("the micro-benchmarks printed no column " + name);
  };
  const std::size_t nameColumn = column("name");
  const std::size_t timeColumn = column("real_time");
  const std::size_t unitColumn = column("time_unit");
  const std::size_t bytesColumn = column("bytes_per_second");

  std::map<std::string, double> figures;
  while (std::getline(lines, line)) {
    const auto row = fields(line);
    // Guards the indexing below. It covers the other columns too because they stand to the left of
    // bytes_per_second.
    if (row.size() <= bytesColumn) continue;
    const std::string& name = row[nameColumn];
    // A prefix match, since the library may append to the name, as it does "/real_time" for
    // benchmarks that use real time.
    if (name.rfind("BM_Base64Encode/65536", 0) == 0) {
      figures[microEncodeLabel] = std::stod(row[bytesColumn]) / 1e9;
    } else if (name.rfind("BM_Base64Decode/65536", 0) == 0) {
      figures[microDecodeLabel] = std::stod(row[bytesColumn]) / 1e9;
    } else if (name.rfind("BM_OnDataEventPath/65536", 0) == 0) {
      figures[microEventLabel] = std::stod(row[timeColumn]) * microsecondsPer(row[unitColumn]);
    }
  }
  if (figures.size() != 3) throw std::runtime_error("the micro-benchmarks gave too few figures");
  return figures;
}

}  // namespace bench::driver
