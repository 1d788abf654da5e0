/*
 * Turns the collected figures into a text table. For each row it looks up the medians of the row
 * itself, its peer and its limit by label, then derives the ratios and the verdict from them. A
 * figure that was never measured travels as an empty optional, which ends as "failed", a blank
 * ratio or an unmet goal rather than as a zero.
 */
#include "bench/driver/table.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace bench::driver {
namespace {

using Kind = Goal::Kind;

// Sorts a copy, because the results must keep their round order for the last column. An even count
// takes the mean of the middle two: 3, 1, 10, 2 gives (2 + 3) / 2 = 2.5.
std::optional<double> median(const Results& results, const std::string& label) {
  const auto found = results.find(label);
  if (label.empty() || found == results.end() || found->second.empty()) return std::nullopt;
  std::vector<double> values = found->second;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Keeps about three significant digits: 123.4 prints as 123, 12.34 as 12.3 and 1.234 as 1.23.
std::string number(double value) {
  char text[32];
  const char* format = value >= 100 ? "%.0f" : value >= 10 ? "%.1f" : "%.2f";
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string ratio(std::optional<double> figure, std::optional<double> reference) {
  // Blank when either side is missing, and also for a zero reference, which would divide by zero.
  if (!figure || !reference || *reference == 0) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", *figure / *reference);
  return text;
}

std::string describe(const Goal& goal, const std::string& unit) {
  switch (goal.kind) {
    case Kind::timesPeerAtLeast:
      return ">=" + number(goal.value) + "x peer";
    case Kind::timesPeerAtMost:
      return "<=" + number(goal.value) + "x peer";
    case Kind::timesLimitAtLeast:
      return ">=" + number(goal.value) + "x limit";
    case Kind::atLeast:
      return ">=" + number(goal.value) + " " + unit;
    case Kind::atMost:
      return "<=" + number(goal.value) + " " + unit;
  }
  return "";
}

// Compares unrounded values, so the verdict can differ from the printed ratio: 149.6 against a
// peer of 100 shows 1.50x but misses a goal of 1.5. A missing peer or limit fails the goals that
// depend on it.
bool isMet(const Goal& goal, double figure, std::optional<double> peer,
           std::optional<double> limit) {
  switch (goal.kind) {
    case Kind::timesPeerAtLeast:
      return peer && figure >= goal.value * *peer;
    case Kind::timesPeerAtMost:
      return peer && figure <= goal.value * *peer;
    case Kind::timesLimitAtLeast:
      return limit && figure >= goal.value * *limit;
    case Kind::atLeast:
      return figure >= goal.value;
    case Kind::atMost:
      return figure <= goal.value;
  }
  return false;
}

}  // namespace

void printTable(std::ostream& out, const std::vector<Row>& rows, const Results& results,
                bool checkGoals) {
  char line[512];
  std::snprintf(line, sizeof line, "%-34s %9s %-6s %7s %7s  %-26s %-4s %s\n", "row", "figure",
                "unit", "x peer", "x limit", "target", "met", "rounds");
  out << line;
  for (const Row& row : rows) {
    const auto figure = median(results, row.label);
    const auto peer = median(results, row.peer);
    const auto limit = median(results, row.limit);
    std::string goals;
    bool met = true;
    for (const Goal& goal : row.goals) {
      goals += (goals.empty() ? "" : ", ") + describe(goal, row.unit);
      // All goals must hold. The check on `figure` comes before it is dereferenced, so a row
      // without figures fails its goals.
      met = met && figure && isMet(goal, *figure, peer, limit);
    }
    std::string verdict;
    if (row.goals.empty()) {
      goals = "reference";
    } else {
      verdict = !checkGoals ? "-" : met ? "yes" : "NO";
    }
    std::string rounds;
    if (const auto found = results.find(row.label); found != results.end()) {
      for (const double value : found->second) rounds += number(value) + " ";
    }
    // The temporary strings behind these c_str() calls live until the end of the statement, by
    // which time the text has been copied into the buffer.
    std::snprintf(line, sizeof line, "%-34s %9s %-6s %7s %7s  %-26s %-4s %s\n", row.label.c_str(),
                  figure ? number(*figure).c_str() : "failed", row.unit.c_str(),
                  ratio(figure, peer).c_str(), ratio(figure, limit).c_str(), goals.c_str(),
                  verdict.c_str(), rounds.c_str());
    out << line;
  }
}

}  // namespace bench::driver
