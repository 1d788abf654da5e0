#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <asio/ip/tcp.hpp>

namespace bench::server {

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// What the server does with each accepted connection, one mode per listener.
// All sessions run on the server's single io_context thread.

// Sends `total` bytes as fast as the client takes them, then closes.
void serveStream(asio::ip::tcp::socket socket, Bytes pattern, std::uint64_t total);

// Reads and discards; once `total` bytes have arrived, sends one byte so
// that the client learns that everything it wrote was received. Closes at
// the client's end of stream.
void serveDrain(asio::ip::tcp::socket socket, std::uint64_t total);

// Sends `total` bytes, more than a client that stops reading takes, and keeps
// the connection open until the client ends it.
void serveHold(asio::ip::tcp::socket socket, Bytes pattern, std::uint64_t total);

}  // namespace bench::server
