#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <asio/ip/tcp.hpp>

#include "tests/soak/behaviour.h"

namespace soak {

// What the servers did, summed over every session.
struct ServerCounters {
  std::atomic<std::uint64_t> accepted{0};
  std::atomic<std::uint64_t> halfCloses{0};  // closed right after sending
  std::atomic<std::uint64_t> resets{0};      // aborted with a reset after sending
  std::atomic<std::uint64_t> endsUnread{0};  // ended their side, then read nothing
};

// One accepted connection on the server side. Everything runs on the one
// thread of the servers' io_context; a session ends by calling `onEnd`.
class Session : public std::enable_shared_from_this<Session> {
 public:
  using OnEnd = std::function<void(const std::shared_ptr<Session>&)>;

  Session(asio::ip::tcp::socket socket, ServerCounters& counters, OnEnd onEnd)
      : socket_(std::move(socket)), counters_(counters), onEnd_(std::move(onEnd)) {}
  virtual ~Session() = default;

  virtual void start() = 0;
  // Closes the socket; handlers still outstanding complete with an error.
  void close();

 protected:
  void end();

  asio::ip::tcp::socket socket_;
  ServerCounters& counters_;

 private:
  OnEnd onEnd_;
  bool ended_ = false;
};

std::shared_ptr<Session> makeSession(Behaviour behaviour, asio::ip::tcp::socket socket,
                                     ServerCounters& counters, Session::OnEnd onEnd);

}  // namespace soak
