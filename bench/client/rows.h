#pragma once

#include <cstdint>
#include <string>

namespace bench::client {

// One measurement each, against the bench server's port for that mode. The
// read and write rows return MB/s (10^6 bytes per second), the churn rows
// connections per second, the memory rows MiB. A row that cannot complete
// throws std::runtime_error.

// Plain blocking sockets and the project's codec: what the machine allows.
double limitRead(std::uint16_t port, std::uint64_t bytes);
double limitWrite(std::uint16_t port, std::uint64_t bytes);
double limitChurn(std::uint16_t port, std::uint64_t count, unsigned parallel);

// The socket module driven natively, the way a bundle drives it.
double nativeRead(std::uint16_t port, std::uint64_t bytes);
double nativeWrite(std::uint16_t port, std::uint64_t bytes);
double nativeChurn(std::uint16_t port, std::uint64_t count, unsigned parallel);

// Peak resident memory of `connections` connections paused at their receive
// window, above that of the idle module.
double nativeMemory(std::uint16_t port, unsigned connections);

// A bundle in the JavaScript runtime doing the same as the native rows.
double scriptRead(std::uint16_t port, std::uint64_t bytes);
double scriptWrite(std::uint16_t port, std::uint64_t bytes);
double scriptChurn(std::uint16_t port, std::uint64_t count, unsigned parallel);

// The peak resident memory of the whole process, in MiB, after a bundle has
// written one base64 text of `textLength` characters.
double scriptWriteMemory(std::uint16_t port, std::uint64_t textLength);

// The size of one written chunk, before base64.
inline constexpr std::size_t writeChunkBytes = 65'536;

// Every row gives up after this long.
inline constexpr int rowTimeoutSeconds = 60;

}  // namespace bench::client
