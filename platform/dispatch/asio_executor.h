#pragma once

// For the platform layers built on Asio (the network connection): the shared
// io_context behind every serial queue, and a queue's strand, so that socket
// completions can be delivered straight onto the queue they belong to.

#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "platform/dispatch/serial_queue.h"

namespace platform::dispatch {

using Strand = asio::strand<asio::io_context::executor_type>;

// The io_context that the dispatch thread pool runs; it lives until exit.
asio::io_context& sharedIoContext();

// The strand on which `queue` runs its work.
const Strand& strandOf(const SerialQueue& queue);

}  // namespace platform::dispatch
