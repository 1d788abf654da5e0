/*
 * Plays one soak round from its first connect to its checked result. run() may first fill the
 * registry and race for its last place, then lets worker threads take random steps, each on its
 * own list of connects, while one more thread may destroy the module partway. Without such a
 * destroy the lists are merged and drained in order. The snapshot is taken and checked only after
 * the module is destroyed, the peers' sessions are dropped and the promises have been waited for.
 * Threads meet in log_ and host_, and a wait that runs out does not stop the round.
 */
#include "tests/soak/soak_round.h"

#include <algorithm>
#include <chrono>
#include <latch>
#include <limits>
#include <thread>

#include "tests/soak/round_checks.h"

namespace soak {

namespace {

// raceForLastPlace takes this many resolved connects for a full registry, so the number has to
// agree with the limit the module keeps.
constexpr std::size_t registryLimit = 64;
constexpr std::size_t racers = 8;
constexpr std::int64_t raceTimeoutMs = 10'000;

std::string describeStatus(std::int64_t id, Behaviour behaviour, const RoundLog::IdStatus& status) {
  return "id " + std::to_string(id) + " (" + std::string(nameOf(behaviour)) + ", " +
         std::to_string(status.received) + " read, " + std::to_string(status.written) +
         " written, " + std::to_string(status.unacked) + " unacked" +
         (status.closeCalled ? ", closed" : "") + ")";
}

}  // namespace

// Asks at least once, and once more after the deadline, so that a change during the last sleep
// still counts. The condition runs on the calling thread and may be asked many times, so whatever
// it does must bear repeating.
bool SoakRound::waitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + settings_.hangLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

std::vector<std::size_t> SoakRound::connectAtOnce(std::size_t count,
                                                  std::vector<Behaviour> behaviours) {
  const std::size_t threads = std::min(count, racers);
  std::vector<std::vector<std::size_t>> made(threads);
  std::latch start(static_cast<std::ptrdiff_t>(threads));
  std::vector<std::thread> running;
  for (std::size_t t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      Random random(plan_.seed + 7 * t + count);
      start.arrive_and_wait();
      // Deals the connects out in turn: with 64 connects and 8 threads, thread 3 makes numbers 3,
      // 11, 19 and so on up to 59. Each thread writes only to made[t], so no lock is needed.
      for (std::size_t i = t; i < count; i += threads) {
        const Behaviour behaviour = random.pick(behaviours);
        made[t].push_back(
            connectTo(behaviour, "127.0.0.1", servers_.port(behaviour), raceTimeoutMs));
      }
    });
  }
  for (auto& thread : running) thread.join();
  std::vector<std::size_t> all;
  for (const auto& part : made) all.insert(all.end(), part.begin(), part.end());
  return all;
}

void SoakRound::raceForLastPlace(std::vector<OwnedList>& owners) {
  const auto settle = [&](const std::vector<std::size_t>& connects) {
    std::vector<Owned> settled;
    // A wait that runs out is not a fault here: connects without an outcome are left out of the
    // list, and awaitEverySettlement reports them if they never settle.
    waitFor([&] {
      return std::all_of(connects.begin(), connects.end(), [&](std::size_t index) {
        return host_.outcome(*log_.connect(index).call).has_value();
      });
    });
    for (const std::size_t index : connects) {
      if (const auto outcome = host_.outcome(*log_.connect(index).call)) {
        // Marked as settled, so refresh will not send a request for it; the echo and stall peers
        // used here expect none.
        settled.push_back(Owned{index, log_.noteConnectOutcome(index, *outcome), true, false});
      }
    }
    return settled;
  };
  // Fills the registry with connections that only the test ends.
  std::vector<Owned> holders;
  // Each pass asks only for what is missing: if 60 of 64 resolve, the next one makes 4 connects.
  // If the registry is still not full after three passes, there is no race.
  for (int pass = 0; pass < 3 && holders.size() < registryLimit; ++pass) {
    for (const Owned& owned : settle(
             connectAtOnce(registryLimit - holders.size(), {Behaviour::echo, Behaviour::stall}))) {
      if (owned.id) holders.push_back(owned);
    }
  }
  std::vector<Owned> winners;
  if (holders.size() == registryLimit) {
    Random random(plan_.seed ^ 0x5ace);
    const auto race = [&](std::size_t freePlaces) {
      RaceRecord record;
      for (const Owned& holder : holders) record.holders.push_back(*holder.id);
      record.freePlaces = freePlaces;
      // The two stamps enclose the connect calls alone; the wait for their outcomes comes after
      // the end stamp.
      record.start = log_.stamp();
      record.racers = connectAtOnce(racers, {Behaviour::echo, Behaviour::stall});
      record.end = log_.stamp();
      ++races_;
      for (const Owned& owned : settle(record.racers)) {
        if (owned.id) winners.push_back(owned);
      }
      log_.recordRace(std::move(record));
    };
    race(0);
    // One place frees once its holder's close has run.
    const std::size_t freed = random.below(holders.size());
    const std::int64_t freedId = *holders[freed].id;
    close(freedId);
    holders.erase(holders.begin() + static_cast<std::ptrdiff_t>(freed));
    // Until the end is seen the place may still be taken, and a race for one free place would
    // prove nothing.
    if (!waitFor([&] { return log_.status(freedId).ended; })) {
      log_.addFault("race: no onClose for the closed id " + std::to_string(freedId));
    }
    race(1);
    // Half the places go back, so that the workers start near the limit.
    for (Owned& holder : holders) {
      if (random.percent(50)) {
        close(*holder.id);
        // Tells the worker that gets this entry to leave it alone; drain still waits for its end,
        // since it goes by the id.
        holder.done = true;
      }
    }
  }
  holders.insert(holders.end(), winners.begin(), winners.end());
  for (std::size_t i = 0; i < holders.size(); ++i) owners[i % owners.size()].push_back(holders[i]);
}

void SoakRound::runWorkers(std::vector<OwnedList>& owners) {
  std::atomic<int> stepsDone{0};
  const int total = settings_.workers * settings_.stepsPerWorker;
  std::vector<std::thread> workers;
  for (int w = 0; w < settings_.workers; ++w) {
    workers.emplace_back([&, w] {
      Random random(plan_.seed * 31 + static_cast<std::uint64_t>(w));
      for (int s = 0; s < settings_.stepsPerWorker; ++s) {
        // Each worker touches only its own list, so the lists need no lock.
        step(owners[static_cast<std::size_t>(w)], random);
        ++stepsDone;
      }
    });
  }
  std::thread destroyer;
  if (plan_.destroyInFlight) {
    destroyer = std::thread([&] {
      Random random(plan_.seed ^ 0xde57);
      // With 800 steps in all the target lies between 160 and 720, so as a rule the module goes
      // away while steps are still to come. If the workers are too slow, waitFor gives up and the
      // destroy happens anyway.
      const int target = static_cast<int>(random.between(total / 5, total * 9 / 10));
      waitFor([&] { return stepsDone >= target; });
      destroy();
    });
  }
  for (auto& worker : workers) worker.join();
  if (destroyer.joinable()) destroyer.join();
}

void SoakRound::drain(OwnedList& owned) {
  Random random(plan_.seed ^ 0xd4a1);
  const auto behaviourOf = [&](const Owned& entry) {
    return log_.connect(entry.connect).behaviour;
  };
  const auto stuck = [&](const char* what, const std::function<bool(const Owned&)>& done) {
    std::string list;
    for (const Owned& entry : owned) {
      if (entry.id && !done(entry)) {
        list += " " + describeStatus(*entry.id, behaviourOf(entry), log_.status(*entry.id));
      }
    }
    log_.addFault(std::string(what) + ":" + list);
  };

  // Every connect settles; resolved sequence peers get their requests.
  if (!waitFor([&] {
        // Polling does the work here too: refresh notes the outcome and sends the request, and
        // does so once per entry, as settled stops it the next time.
        for (Owned& entry : owned) refresh(entry, random);
        return std::all_of(owned.begin(), owned.end(),
                           [](const Owned& entry) { return entry.settled; });
      })) {
    log_.addFault("connects still unsettled before the drain");
  }
  // Everything is acknowledged from here on, so that no reading stays paused.
  draining_ = true;
  for (const Owned& entry : owned) {
    if (entry.id) ack(*entry.id, std::numeric_limits<std::int64_t>::max());
  }
  const auto caughtUp = [&](const Owned& entry) {
    const RoundLog::IdStatus status = log_.status(*entry.id);
    if (status.ended || status.closeCalled) return true;
    const Behaviour behaviour = behaviourOf(entry);
    // An echo peer returns each byte once, so equal counts mean that nothing is still under way.
    if (behaviour == Behaviour::echo) return status.received == status.written;
    // Stall and end-unread peers will send nothing more, so they count as caught up at once.
    return !sendsSequence(behaviour);  // a sequence peer ends by itself
  };
  if (!waitFor([&] {
        return std::all_of(owned.begin(), owned.end(),
                           [&](const Owned& entry) { return !entry.id || caughtUp(entry); });
      })) {
    stuck("peers never caught up", caughtUp);
  }
  for (const Owned& entry : owned) {
    if (!entry.id) continue;
    const RoundLog::IdStatus status = log_.status(*entry.id);
    // Marked before the close below, and only if nobody closed it earlier, so that the mark stands
    // for an echo that came back in full.
    if (behaviourOf(entry) == Behaviour::echo && !status.ended && !status.closeCalled &&
        status.received == status.written) {
      log_.markDrainedEcho(*entry.id);
    }
    if (!status.ended) close(*entry.id);
  }
  const auto ended = [&](const Owned& entry) { return log_.status(*entry.id).ended; };
  if (!waitFor([&] {
        return std::all_of(owned.begin(), owned.end(),
                           [&](const Owned& entry) { return !entry.id || ended(entry); });
      })) {
    stuck("closed but never ended", ended);
  }
}

void SoakRound::awaitEverySettlement() {
  const auto unsettled = [&] {
    std::vector<std::string> open;
    for (const ConnectRecord& connect : log_.connects()) {
      if (connect.call && !host_.outcome(*connect.call)) {
        open.push_back("connect to " + std::string(nameOf(connect.behaviour)) + " with timeout " +
                       std::to_string(connect.timeoutMs));
      }
    }
    for (const WriteRecord& write : log_.writes()) {
      if (write.call && !host_.outcome(*write.call)) {
        open.push_back("write to id " + std::to_string(write.id));
      }
    }
    return open;
  };
  if (waitFor([&] { return unsettled().empty(); })) return;
  const auto open = unsettled();
  std::string list;
  // Names at most ten, while the count in the message covers all of them.
  for (std::size_t i = 0; i < open.size() && i < 10; ++i) list += "; " + open[i];
  log_.addFault(std::to_string(open.size()) + " promises never settled" + list);
}

RoundResult SoakRound::run() {
  const ServerCounters& counters = servers_.counters();
  // The counters run on across the sessions of other rounds, so the figures are differences: 500
  // accepts before and 560 after give 60.
  const std::uint64_t acceptsBefore = counters.accepted;
  const std::uint64_t halfClosesBefore = counters.halfCloses;
  const std::uint64_t resetsBefore = counters.resets;
  const std::uint64_t endsUnreadBefore = counters.endsUnread;

  std::vector<OwnedList> owners(static_cast<std::size_t>(settings_.workers));
  if (plan_.raceForLastPlace) raceForLastPlace(owners);
  runWorkers(owners);
  if (!plan_.destroyInFlight) {
    OwnedList all;
    for (OwnedList& list : owners) all.insert(all.end(), list.begin(), list.end());
    drain(all);
  }
  destroy();
  // Peers let go of every connection, so that nothing waits on them.
  const Stamp dropped = log_.stamp();
  // The stamp is taken before the drop, so a close that the drop causes is not earlier than it and
  // earliestLeave does not blame the network.
  servers_.dropAllSessions();
  log_.noteSessionsDropped(dropped);
  awaitEverySettlement();
  // A late event or a second settlement would be recorded by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  const RoundSnapshot round =
      takeSnapshot(log_, host_, servers_.neverAcceptDropsConnects(), !plan_.destroyInFlight);
  CheckResult checks;
  checkCalls(round, checks);
  checkRegistry(round, checks);
  checkEvents(round, checks);

  RoundResult result;
  result.faults = log_.faults();
  result.faults.insert(result.faults.end(), checks.faults.begin(), checks.faults.end());
  result.figures = figuresOf(round);
  result.figures.bytesChecked = checks.bytesChecked;
  result.figures.events = checks.events;
  result.figures.peerAccepts = counters.accepted - acceptsBefore;
  result.figures.halfCloses = counters.halfCloses - halfClosesBefore;
  result.figures.resets = counters.resets - resetsBefore;
  result.figures.endsUnread = counters.endsUnread - endsUnreadBefore;
  return result;
}

RoundFigures SoakRound::figuresOf(const RoundSnapshot& round) const {
  RoundFigures figures;
  figures.rounds = 1;
  for (const ConnectRecord& connect : round.connects) {
    ++figures.connects;
    // The refusal concerns the arguments, so a connect that passes them counts as accepted even if
    // it later fails or meets the limit.
    if (!connect.refusal) ++figures.accepted;
    if (connect.id) ++figures.resolved;
    const auto* rejection =
        connect.outcome ? std::get_if<platform::modules::Rejection>(&*connect.outcome) : nullptr;
    if (rejection && rejection->code == "ERR_SOCKET_CONNECT") ++figures.connectFailures;
    if (rejection && rejection->code == "ERR_SOCKET_LIMIT") ++figures.limitRefusals;
    if (!connect.refusal && connect.behaviour == Behaviour::refuse) ++figures.refusedConnects;
    if (!connect.refusal && connect.behaviour == Behaviour::neverAccept) {
      ++figures.neverAcceptedConnects;
    }
  }
  figures.writes = round.writes.size();
  for (const auto& [id, history] : round.histories) figures.bytesWritten += history.written.size();
  figures.tinyTimeouts = tinyTimeouts_;
  figures.closesAtRandom = closesAtRandom_;
  figures.badInputs = badInputs_;
  figures.racesForLastPlace = races_;
  figures.destroyedInFlight = plan_.destroyInFlight ? 1 : 0;
  return figures;
}

}  // namespace soak
