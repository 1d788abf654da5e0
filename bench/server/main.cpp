// The loopback server that every client of the benchmark talks to. It listens
// on 127.0.0.1 with one port per mode, and with as many churn ports as asked
// for, prints one line of ports per mode, and runs until its standard input
// closes (the driver holds it open) or at the latest after `lifetime`.
//
// Each churn measurement gets a port of its own: a closed connection stays
// in TIME_WAIT for a minute, and tens of thousands of them on one port pair
// slow down every later connect to that port.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "bench/common/pattern.h"
#include "bench/server/churn_listeners.h"
#include "bench/server/sessions.h"

namespace {

using asio::ip::tcp;
using Serve = std::function<void(tcp::socket)>;

constexpr auto lifetime = std::chrono::minutes(15);
constexpr unsigned churnThreads = 6;

void acceptNext(tcp::acceptor& acceptor, const Serve& serve) {
  acceptor.async_accept([&acceptor, &serve](const std::error_code& error, tcp::socket socket) {
    if (!error) serve(std::move(socket));
    if (acceptor.is_open()) acceptNext(acceptor, serve);
  });
}

std::uint64_t optionValue(int argc, char** argv, std::string_view name) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return std::strtoull(argv[i + 1], nullptr, 10);
  }
  std::cerr << "bench_server: missing " << name << " N\n";
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t streamBytes = optionValue(argc, argv, "--stream-bytes");
  const std::uint64_t drainBytes = optionValue(argc, argv, "--drain-bytes");
  const std::uint64_t holdBytes = optionValue(argc, argv, "--hold-bytes");
  const std::uint64_t churnListeners = optionValue(argc, argv, "--churn-listeners");
  const auto pattern =
      std::make_shared<const std::vector<std::uint8_t>>(bench::patternBytes(1 << 20));

  asio::io_context io;
  const tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
  tcp::acceptor stream(io, loopback), drain(io, loopback), hold(io, loopback);
  const bench::server::ChurnListeners churn(static_cast<unsigned>(churnListeners), churnThreads);
  const Serve serveStream = [&](tcp::socket socket) {
    bench::server::serveStream(std::move(socket), pattern, streamBytes);
  };
  const Serve serveDrain = [&](tcp::socket socket) {
    bench::server::serveDrain(std::move(socket), drainBytes);
  };
  const Serve serveHold = [&](tcp::socket socket) {
    bench::server::serveHold(std::move(socket), pattern, holdBytes);
  };
  acceptNext(stream, serveStream);
  acceptNext(drain, serveDrain);
  acceptNext(hold, serveHold);

  std::cout << "stream " << stream.local_endpoint().port() << "\n"
            << "drain " << drain.local_endpoint().port() << "\n"
            << "hold " << hold.local_endpoint().port() << "\n"
            << "churn";
  for (const std::uint16_t port : churn.ports()) std::cout << " " << port;
  std::cout << std::endl;

  asio::steady_timer deadline(io, lifetime);
  deadline.async_wait([&io](const std::error_code&) { io.stop(); });
  // The sessions hold nothing that needs an orderly end, so the end of the
  // driver's pipe ends the process at once.
  std::thread([] {
    char discard[256];
    while (std::fread(discard, 1, sizeof discard, stdin) > 0) {
    }
    std::_Exit(0);
  }).detach();
  io.run();
  return 0;
}
