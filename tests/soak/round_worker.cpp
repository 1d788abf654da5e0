// The moves of one worker thread: connects of every kind, writes, acks and
// closes at random, and arguments that must be refused.

#include <chrono>
#include <limits>
#include <thread>

#include "tests/soak/oracles/base64_oracle.h"
#include "tests/soak/oracles/connect_oracle.h"
#include "tests/soak/soak_round.h"

namespace soak {

namespace {

constexpr std::size_t ownedLimit = 20;  // several workers together overrun 64

Behaviour pickBehaviour(Random& random) {
  const std::int64_t roll = random.between(1, 100);
  if (roll <= 30) return Behaviour::echo;
  if (roll <= 48) return Behaviour::stream;
  if (roll <= 60) return Behaviour::stall;
  if (roll <= 70) return Behaviour::halfClose;
  if (roll <= 78) return Behaviour::reset;
  if (roll <= 84) return Behaviour::endUnread;
  if (roll <= 92) return Behaviour::refuse;
  return Behaviour::neverAccept;
}

std::size_t writeLength(Behaviour behaviour, Random& random) {
  if (behaviour == Behaviour::stall) return static_cast<std::size_t>(random.between(1, 65'536));
  // More than the socket buffers hold, now and then, so that the write sticks.
  if (behaviour == Behaviour::endUnread) {
    return static_cast<std::size_t>(random.between(1, random.percent(30) ? 8'000'000 : 65'536));
  }
  if (sendsSequence(behaviour)) return static_cast<std::size_t>(random.between(1, 512));
  if (random.percent(3)) return 0;
  if (random.percent(70)) return static_cast<std::size_t>(random.between(1, 2'000));
  if (random.percent(85)) return static_cast<std::size_t>(random.between(2'000, 65'536));
  return static_cast<std::size_t>(random.between(65'536, 300'000));
}

std::uint64_t requestLength(Behaviour behaviour, Random& random) {
  if (behaviour != Behaviour::stream) return static_cast<std::uint64_t>(random.between(0, 200'000));
  // Long enough, often, to fill the window of unacknowledged bytes.
  if (random.percent(30)) return static_cast<std::uint64_t>(random.between(0, 65'536));
  if (random.percent(60)) return static_cast<std::uint64_t>(random.between(65'536, 400'000));
  return static_cast<std::uint64_t>(random.between(400'000, 1'500'000));
}

// Texts that strict base64 refuses.
std::string notBase64(Random& random) {
  static const std::string samples[] = {
      "abc",     "ab=c", "YQ", "Y Q==", "YQ==\n", "-_8=", "YQ===", "====", "\xC3\xA9\xC3\xA9",
      "YWJj\r\n"};
  return random.pick(samples);
}

}  // namespace

std::int64_t SoakRound::timeoutFor(Behaviour behaviour, Random& random) {
  if (behaviour == Behaviour::neverAccept) return random.between(5, 250);
  if (behaviour == Behaviour::refuse) return random.between(1, 3'000);
  // Now and then a timeout that races the connection becoming ready.
  if (random.percent(5)) {
    ++tinyTimeouts_;
    return random.between(1, 3);
  }
  return random.between(3'000, 8'000);
}

void SoakRound::refresh(Owned& owned, Random& random) {
  if (!owned.settled) {
    const ConnectRecord record = log_.connect(owned.connect);
    std::optional<PromiseOutcome> outcome = record.outcome;
    if (!outcome && record.call) outcome = host_.outcome(*record.call);
    if (!outcome) return;
    owned.settled = true;
    owned.id = log_.noteConnectOutcome(owned.connect, *outcome);
    if (!owned.id) {
      owned.done = true;
      return;
    }
    // The request is the first thing written, so the peer knows what to send.
    if (sendsSequence(record.behaviour)) {
      const StreamRequest request{random.next(), requestLength(record.behaviour, random)};
      log_.noteRequest(*owned.id, request);
      const auto encoded = request.encode();
      write(*owned.id, oracle::encodeBase64(Bytes(encoded.begin(), encoded.end())), true, nullptr);
    }
  }
  if (owned.id && !owned.done && log_.status(*owned.id).ended) owned.done = true;
}

void SoakRound::writeSomething(const Owned& owned, Random& random) {
  const Behaviour behaviour = log_.connect(owned.connect).behaviour;
  // The peers that close at once see junk after the request only now and
  // then, so that their clean ends stay common.
  if (behaviour != Behaviour::stream && sendsSequence(behaviour) && !random.percent(5)) return;
  const Bytes bytes = random.bytes(writeLength(behaviour, random));
  write(*owned.id, oracle::encodeBase64(bytes), true,
        behaviour == Behaviour::echo ? &bytes : nullptr);
}

void SoakRound::connectBadly(Random& random) {
  static const std::string blankHosts[] = {
      "", " ", "\t", "\xC2\xA0", "\xE3\x80\x80", " \t\xE2\x80\x83 ", "\xE2\x80\xAF"};
  static const std::int64_t badPorts[] = {0, -1, 65'536, std::numeric_limits<std::int64_t>::min(),
                                          std::numeric_limits<std::int64_t>::max()};
  static const std::int64_t badTimeouts[] = {0, -5, std::numeric_limits<std::int64_t>::min()};
  // Hosts that look fine before their NUL: the network must refuse them.
  static const std::string nulHosts[] = {std::string("127.0.0.1\0x", 11),
                                         std::string("localhost\0x", 11), std::string(1, '\0'),
                                         std::string("[::1\0]", 6)};
  if (random.percent(15)) {
    ++badInputs_;
    connectTo(Behaviour::echo, random.pick(nulHosts), servers_.port(Behaviour::echo),
              timeoutFor(Behaviour::echo, random));
    return;
  }
  std::string host = random.percent(40) ? random.pick(blankHosts) : "127.0.0.1";
  std::int64_t port = random.percent(40) ? random.pick(badPorts) : servers_.port(Behaviour::echo);
  std::int64_t timeoutMs = random.percent(40) ? random.pick(badTimeouts) : 1'000;
  // Only arguments that must be refused: a blank-looking host that passes
  // would be looked up by name.
  if (!oracle::connectRefusal(host, port, timeoutMs)) timeoutMs = 0;
  ++badInputs_;
  connectTo(Behaviour::echo, std::move(host), port, timeoutMs);
}

void SoakRound::step(OwnedList& owned, Random& random) {
  for (Owned& entry : owned) refresh(entry, random);
  std::vector<Owned*> open;
  std::size_t live = 0;
  for (Owned& entry : owned) {
    if (!entry.done) ++live;
    if (entry.id && !entry.done) open.push_back(&entry);
  }
  const std::int64_t roll = random.between(1, 100);
  if (roll <= 25) {
    if (live < ownedLimit)
      owned.push_back(Owned{connect(pickBehaviour(random), random), std::nullopt, false, false});
  } else if (roll <= 55) {
    if (!open.empty()) writeSomething(*random.pick(open), random);
  } else if (roll <= 63) {
    if (!open.empty()) {
      const std::int64_t id = *random.pick(open)->id;
      const std::int64_t unacked = log_.status(id).unacked;
      if (policyFor(id) == AckPolicy::lazy || random.percent(10)) {
        ack(id, random.between(0, std::max<std::int64_t>(unacked, 0)));
      }
    }
  } else if (roll <= 71) {
    if (!open.empty()) {
      Owned* target = random.pick(open);
      ++closesAtRandom_;
      close(*target->id);
      target->done = true;
    }
  } else if (roll <= 73) {
    // An id that may be another worker's, or one that is about to be given
    // out and is being handed to its queue right now.
    ++closesAtRandom_;
    close(log_.acceptedConnects() + random.between(-2, 2));
  } else if (roll <= 77) {
    connectBadly(random);
  } else if (roll <= 80) {
    ++badInputs_;
    write(open.empty() ? 0 : *random.pick(open)->id, notBase64(random), false, nullptr);
  } else if (roll <= 82) {
    static const std::int64_t unknownIds[] = {0, -1, std::numeric_limits<std::int64_t>::min(),
                                              std::numeric_limits<std::int64_t>::max()};
    const std::int64_t id = random.pick(unknownIds);
    write(id, oracle::encodeBase64(random.bytes(16)), true, nullptr);
    if (random.percent(50)) {
      close(id);
    } else {
      ack(id, random.between(-10, 10));
    }
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(random.between(0, 3'000)));
  }
}

}  // namespace soak
