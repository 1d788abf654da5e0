#include "platform/network/tcp_connection_core.h"

#include <algorithm>
#include <string>
#include <utility>

#include <asio/bind_executor.hpp>
#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

namespace platform::network {

namespace {

Error errorFrom(const std::error_code& code) { return Error{code.message()}; }

Error cancelledError() { return errorFrom(asio::error::operation_aborted); }

// Only one receive may be outstanding; a second one is refused with this.
Error receiveOutstandingError() { return Error{"a receive is already outstanding"}; }

}  // namespace

TcpConnectionCore::TcpConnectionCore(std::string host, std::uint16_t port, Parameters parameters)
    : host_(std::move(host)), port_(port), parameters_(parameters) {}

void TcpConnectionCore::setStateUpdateHandler(Connection::StateHandler handler) {
  {
    std::lock_guard lock(mutex_);
    std::swap(stateHandler_, handler);
  }
  // The previous handler, now in `handler`, is destroyed outside the lock.
}

void TcpConnectionCore::start(dispatch::SerialQueue queue) {
  std::vector<Call> held;
  bool cancelled = false;
  {
    std::lock_guard lock(mutex_);
    // A connection starts once; a repeated start is ignored.
    if (queue_) return;
    queue_ = std::move(queue);
    // Made before any work of this connection can reach the strand.
    resolver_.emplace(dispatch::ioContextOf(*queue_));
    socket_.emplace(dispatch::ioContextOf(*queue_));
    held.swap(heldUntilStart_);
    cancelled = phase_ == Phase::cancelled;
    if (!cancelled) phase_ = Phase::connecting;
  }
  for (Call& call : held) postToStrand(std::move(call));
  // A start after cancel reports nothing and never connects; the completions
  // that the cancel decided run above, on the queue now known.
  if (cancelled) return;
  postToStrand([self = shared_from_this()] {
    self->reportState(State{StateKind::preparing, std::nullopt});
    self->resolve();
  });
}

void TcpConnectionCore::cancel() {
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::cancelled) return;
  phase_ = Phase::cancelled;
  if (queue_) {
    postToStrand([self = shared_from_this()] { self->onCancelled(); });
    return;
  }
  // Not started: nothing is open yet; what waits completes once a queue exists.
  if (receive_) {
    deliverLocked([completion = std::move(receive_->completion)] {
      completion(std::nullopt, false, cancelledError());
    });
    receive_.reset();
  }
  for (PendingSend& send : sends_) {
    deliverLocked([completion = std::move(send.completion)] { completion(cancelledError()); });
  }
  sends_.clear();
}

void TcpConnectionCore::receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                                Connection::ReceiveCompletion completion) {
  std::lock_guard lock(mutex_);
  std::optional<Error> refusal;
  if (receive_) {
    refusal = receiveOutstandingError();
  } else if (phase_ == Phase::cancelled) {
    refusal = cancelledError();
  } else if (phase_ == Phase::failed) {
    refusal = failure_;
  }
  if (refusal) {
    deliverLocked([completion = std::move(completion), error = std::move(*refusal)] {
      completion(std::nullopt, false, error);
    });
    return;
  }
  const std::size_t maximum = std::max<std::size_t>(maximumLength, 1);
  const std::size_t minimum = std::clamp<std::size_t>(minimumIncompleteLength, 1, maximum);
  receive_ = PendingReceive{minimum, maximum, std::move(completion)};
  // Held until ready; the strand starts it then.
  if (phase_ == Phase::ready) postToStrand([self = shared_from_this()] { self->pump(); });
}

void TcpConnectionCore::send(SharedBytes content, Connection::SendCompletion completion) {
  std::lock_guard lock(mutex_);
  // Sends still waiting to be given up after a cancel take this one along, so
  // that completions keep the order of the sends.
  const bool joinsAbandoned = phase_ == Phase::cancelled && (writeInFlight_ || !sends_.empty());
  if ((phase_ == Phase::cancelled || phase_ == Phase::failed) && !joinsAbandoned) {
    const Error error = phase_ == Phase::cancelled ? cancelledError() : *failure_;
    deliverLocked([completion = std::move(completion), error] { completion(error); });
    return;
  }
  sends_.push_back(PendingSend{std::move(content), std::move(completion)});
  if (phase_ == Phase::ready) postToStrand([self = shared_from_this()] { self->pump(); });
}

void TcpConnectionCore::deliverLocked(Call call) {
  if (queue_) {
    postToStrand(std::move(call));
  } else {
    heldUntilStart_.push_back(std::move(call));
  }
}

// Never inline: from the queue's own thread the call runs on that thread once
// the current work returns.
void TcpConnectionCore::postToStrand(Call call) { asio::post(strand(), std::move(call)); }

// `queue_` is set before any work reaches the strand and never changes after.
const dispatch::Strand& TcpConnectionCore::strand() const { return dispatch::strandOf(*queue_); }

void TcpConnectionCore::resolve() {
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::connecting) return;
  }
  // The resolver takes an empty host for the local machine; an empty host
  // names no host here.
  if (host_.empty()) {
    fail(errorFrom(asio::error::host_not_found));
    return;
  }
  // An address literal needs no lookup (and no hop through the resolver's
  // thread): connect to it straight away.
  std::error_code notAnAddress;
  const asio::ip::address address = asio::ip::make_address(host_, notAnAddress);
  if (!notAnAddress) {
    socket_->async_connect(asio::ip::tcp::endpoint(address, port_),
                           asio::bind_executor(strand(), [self = shared_from_this()](
                                                             const std::error_code& connectError) {
                             self->onConnected(connectError);
                           }));
    return;
  }
  // The port is numeric; no address family is filtered out, since every
  // resolved address is tried in turn.
  resolver_->async_resolve(
      host_, std::to_string(port_), asio::ip::tcp::resolver::numeric_service,
      asio::bind_executor(strand(), [self = shared_from_this()](
                                        const std::error_code& error,
                                        const asio::ip::tcp::resolver::results_type& results) {
        self->onResolved(error, results);
      }));
}

void TcpConnectionCore::onResolved(const std::error_code& error,
                                   const asio::ip::tcp::resolver::results_type& results) {
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::connecting) return;
  }
  if (error) {
    fail(errorFrom(error));
    return;
  }
  // Tries each address in turn; the error is the last address's.
  asio::async_connect(*socket_, results,
                      asio::bind_executor(strand(), [self = shared_from_this()](
                                                        const std::error_code& connectError,
                                                        const asio::ip::tcp::endpoint&) {
                        self->onConnected(connectError);
                      }));
}

void TcpConnectionCore::onConnected(const std::error_code& error) {
  {
    std::lock_guard lock(mutex_);
    // Cancelled meanwhile: the socket is closed and ready is never reported.
    if (phase_ != Phase::connecting) return;
  }
  if (error) {
    fail(errorFrom(error));
    return;
  }
  if (parameters_.tcp.noDelay) {
    std::error_code ignored;
    socket_->set_option(asio::ip::tcp::no_delay(true), ignored);
  }
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::connecting) return;
    phase_ = Phase::ready;
  }
  reportState(State{StateKind::ready, std::nullopt});
  pump();
}

void TcpConnectionCore::fail(const Error& error) {
  std::optional<PendingReceive> receive;
  std::deque<PendingSend> sends;
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::connecting) return;
    phase_ = Phase::failed;
    failure_ = error;
    receive.swap(receive_);
    sends.swap(sends_);
  }
  std::error_code ignored;
  socket_->close(ignored);
  // TCP reports no `waiting`: a refused or unreachable address is tried no
  // further, and once the last address has failed the connection is failed.
  reportState(State{StateKind::failed, error});
  if (receive) receive->completion(std::nullopt, false, error);
  for (PendingSend& send : sends) send.completion(error);
}

void TcpConnectionCore::onCancelled() {
  resolver_->cancel();
  std::error_code ignored;
  socket_->close(ignored);
  reportState(State{StateKind::cancelled, std::nullopt});
  // Operations in flight complete through their own handlers, aborted by the
  // close; those still waiting complete here, in their order.
  std::optional<PendingReceive> receive;
  std::deque<PendingSend> sends;
  {
    std::lock_guard lock(mutex_);
    if (!readInFlight_) receive.swap(receive_);
    if (!writeInFlight_) sends.swap(sends_);
  }
  if (receive) receive->completion(std::nullopt, false, cancelledError());
  for (PendingSend& send : sends) send.completion(cancelledError());
}

void TcpConnectionCore::pump() {
  std::optional<std::pair<std::size_t, std::size_t>> readLengths;
  std::optional<SharedBytes> writeContent;
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::ready) return;
    if (receive_ && !readInFlight_) {
      readInFlight_ = true;
      readLengths.emplace(receive_->minimumLength, receive_->maximumLength);
    }
    if (!sends_.empty() && !writeInFlight_) {
      writeInFlight_ = true;
      writeContent = sends_.front().content;
    }
  }
  if (readLengths) startRead(readLengths->first, readLengths->second);
  if (writeContent) startWrite(*writeContent);
}

void TcpConnectionCore::startRead(std::size_t minimumLength, std::size_t maximumLength) {
  // One buffer serves every read; it only grows.
  if (readBuffer_.size() < maximumLength) readBuffer_.resize(maximumLength);
  asio::async_read(*socket_, asio::buffer(readBuffer_.data(), maximumLength),
                   asio::transfer_at_least(minimumLength),
                   asio::bind_executor(strand(), [self = shared_from_this()](
                                                     const std::error_code& error, std::size_t length) {
                     self->onRead(error, length);
                   }));
}

void TcpConnectionCore::onRead(const std::error_code& error, std::size_t length) {
  Connection::ReceiveCompletion completion;
  bool writing = false;
  {
    std::lock_guard lock(mutex_);
    readInFlight_ = false;
    completion = std::move(receive_->completion);
    receive_.reset();
    writing = writeInFlight_;
  }
  std::optional<ReceivedBytes> content;
  if (length > 0) content = ReceivedBytes(readBuffer_.data(), length);
  if (!error) {
    completion(content, false, std::nullopt);
  } else if (error == asio::error::eof && writing) {
    // A peer that resets the connection can show up on the read side as an
    // end of stream, while the write in flight meets the reset itself. The
    // end of stream waits for that write, so that a reset is reported as the
    // failure it is rather than as an orderly end.
    endOfStreamAwaitingWrite_ = EndOfStream{std::move(completion), length};
  } else if (error == asio::error::eof) {
    completion(content, true, std::nullopt);
  } else {
    completion(content, false, errorFrom(error));
  }
}

void TcpConnectionCore::deliverEndOfStream(const std::optional<Error>& writeError) {
  EndOfStream end = std::move(*endOfStreamAwaitingWrite_);
  endOfStreamAwaitingWrite_.reset();
  std::optional<ReceivedBytes> content;
  if (end.length > 0) content = ReceivedBytes(readBuffer_.data(), end.length);
  end.completion(content, !writeError, writeError);
}

void TcpConnectionCore::startWrite(const SharedBytes& content) {
  const auto buffer = content ? asio::buffer(*content) : asio::const_buffer();
  // The handler holds the bytes until they are written.
  asio::async_write(*socket_, buffer,
                    asio::bind_executor(strand(), [self = shared_from_this(), content](
                                                      const std::error_code& error, std::size_t) {
                      self->onWritten(error);
                    }));
}

void TcpConnectionCore::onWritten(const std::error_code& error) {
  Connection::SendCompletion completion;
  std::deque<PendingSend> abandoned;
  bool more = false;
  {
    std::lock_guard lock(mutex_);
    writeInFlight_ = false;
    completion = std::move(sends_.front().completion);
    sends_.pop_front();
    if (phase_ == Phase::cancelled) {
      abandoned.swap(sends_);
    } else {
      more = !sends_.empty();
    }
  }
  if (more) pump();
  const std::optional<Error> writeError =
      error ? std::optional<Error>(errorFrom(error)) : std::nullopt;
  completion(writeError);
  if (endOfStreamAwaitingWrite_) deliverEndOfStream(writeError);
  for (PendingSend& send : abandoned) send.completion(cancelledError());
}

void TcpConnectionCore::reportState(const State& state) {
  Connection::StateHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (state.kind == StateKind::ready && phase_ != Phase::ready) return;
    handler = stateHandler_;
  }
  if (handler) handler(state);
}

}  // namespace platform::network
