#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/soak/loopback_servers.h"
#include "tests/soak/random.h"
#include "tests/soak/round_figures.h"
#include "tests/soak/round_log.h"
#include "tests/soak/soak_settings.h"
#include "tests/support/test_host.h"

namespace soak {

struct RoundSnapshot;

struct RoundPlan {
  int index = 0;
  std::uint64_t seed = 0;
  bool destroyInFlight = false;   // else every connection is closed in order first
  bool raceForLastPlace = false;  // fill the registry and race for its last place
};

struct RoundResult {
  std::vector<std::string> faults;
  RoundFigures figures;
};

// One module instance played as the bundle by several threads at once, against
// the loopback peers, and then checked: see run().
class SoakRound {
 public:
  SoakRound(LoopbackServers& servers, const SoakSettings& settings, RoundPlan plan);
  ~SoakRound();
  SoakRound(const SoakRound&) = delete;
  SoakRound& operator=(const SoakRound&) = delete;

  // Races for the last place (if planned), lets the workers loose, ends the
  // round in order or by destroying the module mid-flight, lets go of the
  // peers and waits until every promise has settled, then checks the record.
  RoundResult run();

 private:
  // A connect that one thread made and now drives.
  struct Owned {
    std::size_t connect = 0;
    std::optional<std::int64_t> id;
    bool settled = false;
    bool done = false;  // failed, ended or closed by its owner
  };
  using OwnedList = std::vector<Owned>;

  enum class AckPolicy { eager, threshold, partial, lazy };

  // Phases.
  void raceForLastPlace(std::vector<OwnedList>& owners);
  std::vector<std::size_t> connectAtOnce(std::size_t count, std::vector<Behaviour> behaviours);
  void runWorkers(std::vector<OwnedList>& owners);
  void drain(OwnedList& owned);
  void awaitEverySettlement();
  bool waitFor(const std::function<bool()>& condition);

  // What the bundle does; each call is logged with its outcome.
  std::size_t connect(Behaviour behaviour, Random& random);
  std::size_t connectTo(Behaviour behaviour, std::string host, std::int64_t port,
                        std::int64_t timeoutMs);
  void write(std::int64_t id, std::string text, bool validText, const Bytes* ownBytes);
  void ack(std::int64_t id, std::int64_t bytes);
  void close(std::int64_t id);
  void destroy();
  std::optional<bool> callSync(const std::string& function, std::int64_t id,
                               std::optional<std::int64_t> bytes);
  void onEvent(const RecordedEvent& event);
  AckPolicy policyFor(std::int64_t id) const;
  std::int64_t thresholdFor(std::int64_t id) const;

  // A worker's moves.
  void step(OwnedList& owned, Random& random);
  void refresh(Owned& owned, Random& random);
  void writeSomething(const Owned& owned, Random& random);
  void connectBadly(Random& random);
  std::int64_t timeoutFor(Behaviour behaviour, Random& random);

  RoundFigures figuresOf(const RoundSnapshot& round) const;

  LoopbackServers& servers_;
  const SoakSettings& settings_;
  const RoundPlan plan_;
  testing_support::TestHost host_;
  RoundLog log_;
  std::atomic<bool> draining_{false};
  std::atomic<bool> destroyed_{false};
  std::atomic<std::uint64_t> closesAtRandom_{0};
  std::atomic<std::uint64_t> badInputs_{0};
  std::atomic<std::uint64_t> tinyTimeouts_{0};
  std::atomic<std::uint64_t> races_{0};
  std::atomic<std::uint64_t> listenerSeeds_{0};
};

}  // namespace soak
