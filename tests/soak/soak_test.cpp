// Many rounds of up to 64 connections at once against loopback peers that
// echo, stream, stall, close half-way, reset, refuse or never accept, with
// writes, acknowledgements and closes at random moments, connects racing for
// the last place and modules destroyed with everything in flight. Each round
// is checked against the guarantees of the socket module. How long it runs
// is set in soak_settings.h.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "tests/soak/loopback_servers.h"
#include "tests/soak/soak_round.h"
#include "tests/soak/soak_settings.h"

namespace soak {
namespace {

constexpr std::size_t faultsShown = 40;

TEST(SocketSoak, GuaranteesHoldUnderLoadFaultsAndBadInput) {
  const SoakSettings settings = SoakSettings::fromEnvironment();
  LoopbackServers servers;
  RoundFigures total;
  std::vector<std::string> faults;
  const auto started = std::chrono::steady_clock::now();
  for (int index = 0; index < settings.rounds; ++index) {
    if (index > 0 && std::chrono::steady_clock::now() - started >= settings.duration) break;
    RoundPlan plan;
    plan.index = index;
    plan.seed = settings.seed + 0x9e3779b97f4a7c15ULL * static_cast<std::uint64_t>(index);
    plan.destroyInFlight = index % 2 == 1;
    plan.raceForLastPlace = index % 3 != 2;
    SoakRound round(servers, settings, plan);
    const RoundResult result = round.run();
    total += result.figures;
    for (const std::string& fault : result.faults) {
      faults.push_back("round " + std::to_string(index) + ": " + fault);
    }
  }

  std::cout << "socket soak (" << settings.describe() << ", never-accept peer "
            << (servers.neverAcceptDropsConnects() ? "drops" : "completes") << " connects)\n"
            << total.describe();
  for (std::size_t i = 0; i < faults.size() && i < faultsShown; ++i) {
    std::cout << "FAULT " << faults[i] << "\n";
  }
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first " << faultsShown
                              << " printed above";
  // A round that did nothing would pass every check.
  EXPECT_GT(total.resolved, 0u);
  EXPECT_GT(total.bytesChecked, 0u);
  EXPECT_GT(total.limitRefusals, 0u);
}

}  // namespace
}  // namespace soak
