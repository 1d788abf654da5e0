/*
 * Sets up the listeners on ports the kernel picks, then serves them all from one thread that runs
 * the io_context. After the constructor, acceptors and sessions are touched only by handlers on
 * that thread, which is why they have no lock; other threads post their work to it. Each accept
 * handler arms the next accept, so the thread keeps running until the destructor closes the
 * acceptors.
 */
#include "tests/soak/loopback_servers.h"

#include <future>
#include <stdexcept>

#include <asio/post.hpp>

namespace soak {

namespace {

// Whether the host can bind to [::1] at all.
bool hasIpv6Loopback(asio::io_context& ioContext) {
  // The error_code overloads turn a host without IPv6 into false instead of an exception.
  std::error_code error;
  asio::ip::tcp::acceptor probe(ioContext);
  probe.open(asio::ip::tcp::v6(), error);
  if (!error) probe.bind({asio::ip::address_v6::loopback(), 0}, error);
  return !error;
}

}  // namespace

LoopbackServers::LoopbackServers() {
  const auto v4 = asio::ip::address_v4::loopback();
  for (const Behaviour behaviour : allBehaviours) {
    if (behaviour == Behaviour::refuse || behaviour == Behaviour::neverAccept) continue;
    listen(behaviour, {v4, 0});
  }
  ports_[Behaviour::refuse] = refusing_.port();
  ports_[Behaviour::neverAccept] = neverAccepting_.port();
  if (hasIpv6Loopback(ioContext_)) {
    listen(Behaviour::echo, {asio::ip::address_v6::loopback(), 0});
    ipv6EchoPort_ = acceptors_.back()->local_endpoint().port();
  }
  // Started last, because its handlers use the members filled above; the accepts already pending
  // keep run() from returning at once.
  thread_ = std::thread([this] { ioContext_.run(); });
}

LoopbackServers::~LoopbackServers() {
  asio::post(ioContext_, [this] {
    for (const auto& acceptor : acceptors_) acceptor->close();
    for (const auto& session : sessions_) session->close();
    sessions_.clear();
  });
  thread_.join();
}

void LoopbackServers::listen(Behaviour behaviour, const asio::ip::tcp::endpoint& endpoint) {
  // On the heap, so the reference held by the accept handler survives the move into acceptors_ and
  // any growth of that vector.
  auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(ioContext_, endpoint);
  // The first listener of a behaviour names its port; [::1] has its own.
  ports_.try_emplace(behaviour, acceptor->local_endpoint().port());
  accept(*acceptor, behaviour);
  acceptors_.push_back(std::move(acceptor));
}

void LoopbackServers::accept(asio::ip::tcp::acceptor& acceptor, Behaviour behaviour) {
  acceptor.async_accept(
      [this, &acceptor, behaviour](std::error_code error, asio::ip::tcp::socket socket) {
        if (error) return;  // closed at shut-down
        ++counters_.accepted;
        auto session =
            makeSession(behaviour, std::move(socket), counters_,
                        [this](const std::shared_ptr<Session>& ended) { sessions_.erase(ended); });
        // Inserted before the start, so that a session ending during start() is found by the
        // erase; the other order would leave it in the set.
        sessions_.insert(session);
        session->start();
        accept(acceptor, behaviour);
      });
}

std::uint16_t LoopbackServers::port(Behaviour behaviour) const { return ports_.at(behaviour); }

void LoopbackServers::dropAllSessions() {
  // The handler refers to this local, so the wait below must last until it is set. Calling this on
  // the servers' thread would deadlock. The acceptors stay open, so later connects get new
  // sessions.
  std::promise<void> dropped;
  asio::post(ioContext_, [this, &dropped] {
    for (const auto& session : sessions_) session->close();
    sessions_.clear();
    dropped.set_value();
  });
  dropped.get_future().wait();
}

}  // namespace soak
