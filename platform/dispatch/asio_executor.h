#pragma once

// For the platform layers built on Asio (the network connection): the
// io_context behind a serial queue, and the queue's strand, so that socket
// completions can be delivered straight onto the queue they belong to.

#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "platform/dispatch/serial_queue.h"

namespace platform::dispatch {

using Strand = asio::strand<asio::io_context::executor_type>;

// The io_context for a queue being made; the pool runs each of its
// io_contexts on a thread of its own, and they live until exit. A queue made
// by work on a pool thread gets that thread's io_context: the two mostly hand
// work to each other, which then needs no wake-up of another thread. Queues
// made on other threads go round the pool's io_contexts in turn.
asio::io_context& ioContextForNewQueue();

// The io_context that runs `queue`'s work: sockets and timers whose
// completions go to the queue belong on it, so that they complete on the
// thread that runs the queue.
asio::io_context& ioContextOf(const SerialQueue& queue);

// The strand on which `queue` runs its work.
const Strand& strandOf(const SerialQueue& queue);

}  // namespace platform::dispatch
