#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bench/driver/plan.h"

namespace bench::driver {

// Every figure measured for a row, by label, in round order.
using Results = std::map<std::string, std::vector<double>>;

// One line per row: the median figure, its ratios to the peer and limit
// medians, the goals and, when `checkGoals`, whether they are met; then the
// figure of every round.
void printTable(std::ostream& out, const std::vector<Row>& rows, const Results& results,
                bool checkGoals);

}  // namespace bench::driver
