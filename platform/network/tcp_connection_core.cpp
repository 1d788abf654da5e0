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

// A host text with a NUL in it names no host: the system calls would read
// only the part before the NUL and reach some other host.
Error hostHoldsNulError() { return Error{"Host name contains a NUL character"}; }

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
  std::lock_guard lock(mutex_);
  // A connection starts once; a repeated start is ignored.
  if (queue_) return;
  queue_ = std::move(queue);
  resolver_.emplace(dispatch::ioContextOf(*queue_));
  socket_.emplace(dispatch::ioContextOf(*queue_));
  // Posted under the lock, so that calls made from now on follow these.
  for (Step& step : beforeStart_) post(std::move(step));
  beforeStart_.clear();
  post([](TcpConnectionCore& core) { core.begin(); });
}

void TcpConnectionCore::cancel() {
  cancelRequested_ = true;
  onStrand([](TcpConnectionCore& core) { core.abandon(); });
}

void TcpConnectionCore::receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                                Connection::ReceiveCompletion completion) {
  const std::size_t maximum = std::max<std::size_t>(maximumLength, 1);
  const std::size_t minimum = std::clamp<std::size_t>(minimumIncompleteLength, 1, maximum);
  onStrand([receive = PendingReceive{minimum, maximum, std::move(completion)}](
               TcpConnectionCore& core) mutable { core.takeReceive(std::move(receive)); });
}

void TcpConnectionCore::send(SharedBytes content, Connection::SendCompletion completion) {
  onStrand([send = PendingSend{std::move(content), std::move(completion)}](
               TcpConnectionCore& core) mutable { core.takeSend(std::move(send)); });
}

void TcpConnectionCore::onStrand(Step step) {
  std::lock_guard lock(mutex_);
  if (queue_) {
    post(std::move(step));
  } else {
    beforeStart_.push_back(std::move(step));
  }
}

// Never inline: from the queue's own thread the step runs on that thread once
// the current work returns.
void TcpConnectionCore::post(Step step) {
  asio::post(strand(), [self = shared_from_this(), step = std::move(step)] { step(*self); });
}

// `queue_` is set before any work reaches the strand and never changes after.
const dispatch::Strand& TcpConnectionCore::strand() const { return dispatch::strandOf(*queue_); }

// Runs after the calls made before `start`: a cancel among them has already
// ended the connection, which then reports nothing and never connects.
void TcpConnectionCore::begin() {
  if (phase_ != Phase::idle) return;
  phase_ = Phase::connecting;
  reportState(State{StateKind::preparing, std::nullopt});
  resolve();
}

void TcpConnectionCore::abandon() {
  if (phase_ == Phase::cancelled) return;
  const bool started = phase_ != Phase::idle;
  phase_ = Phase::cancelled;
  if (started) {
    resolver_->cancel();
    std::error_code ignored;
    socket_->close(ignored);
    reportState(State{StateKind::cancelled, std::nullopt});
  }
  // Operations in flight complete through their own handlers, aborted by the
  // close; a write in flight gives up the sends behind it when it completes,
  // so that they keep their order. What waits otherwise completes here.
  if (receive_ && !readInFlight_) {
    std::exchange(receive_, std::nullopt)->completion(std::nullopt, false, cancelledError());
  }
  if (!writeInFlight_) {
    for (PendingSend& send : std::exchange(sends_, {})) send.completion(cancelledError());
  }
}

void TcpConnectionCore::takeReceive(PendingReceive receive) {
  std::optional<Error> refusal;
  if (receive_) {
    refusal = receiveOutstandingError();
  } else if (phase_ == Phase::cancelled) {
    refusal = cancelledError();
  } else if (phase_ == Phase::failed) {
    refusal = failure_;
  }
  if (refusal) {
    receive.completion(std::nullopt, false, *refusal);
    return;
  }
  // Held until ready; the connect starts it then.
  receive_ = std::move(receive);
  pump();
}

void TcpConnectionCore::takeSend(PendingSend send) {
  const bool ended = phase_ == Phase::cancelled || phase_ == Phase::failed;
  // Sends still waiting to be given up take this one along, in order.
  if (ended && sends_.empty()) {
    send.completion(phase_ == Phase::cancelled ? cancelledError() : *failure_);
    return;
  }
  sends_.push_back(std::move(send));
  pump();
}

void TcpConnectionCore::resolve() {
  // The resolver takes an empty host for the local machine; an empty host
  // names no host here.
  if (host_.empty()) {
    fail(errorFrom(asio::error::host_not_found));
    return;
  }
  if (host_.find('\0') != std::string::npos) {
    fail(hostHoldsNulError());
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
  if (phase_ != Phase::connecting) return;
  if (error) {
    fail(errorFrom(error));
    return;
  }
  // Tries each address in turn; the error is the last address's.
  asio::async_connect(
      *socket_, results,
      asio::bind_executor(strand(), [self = shared_from_this()](const std::error_code& connectError,
                                                                const asio::ip::tcp::endpoint&) {
        self->onConnected(connectError);
      }));
}

void TcpConnectionCore::onConnected(const std::error_code& error) {
  // Cancelled meanwhile: ready is never reported, and the cancel's own work
  // on the strand closes the socket and completes what waits.
  if (phase_ != Phase::connecting || cancelRequested_) return;
  if (error) {
    fail(errorFrom(error));
    return;
  }
  if (parameters_.tcp.noDelay) {
    std::error_code ignored;
    socket_->set_option(asio::ip::tcp::no_delay(true), ignored);
  }
  phase_ = Phase::ready;
  reportState(State{StateKind::ready, std::nullopt});
  pump();
}

void TcpConnectionCore::fail(const Error& error) {
  phase_ = Phase::failed;
  failure_ = error;
  std::error_code ignored;
  socket_->close(ignored);
  // TCP reports no `waiting`: a refused or unreachable address is tried no
  // further, and once the last address has failed the connection is failed.
  reportState(State{StateKind::failed, error});
  if (receive_) std::exchange(receive_, std::nullopt)->completion(std::nullopt, false, error);
  for (PendingSend& send : std::exchange(sends_, {})) send.completion(error);
}

void TcpConnectionCore::pump() {
  if (phase_ != Phase::ready) return;
  if (receive_ && !readInFlight_) startRead();
  if (!sends_.empty() && !writeInFlight_) startWrite();
}

void TcpConnectionCore::startRead() {
  readInFlight_ = true;
  const std::size_t maximumLength = receive_->maximumLength;
  // One buffer serves every read; it only grows.
  if (readBuffer_.size() < maximumLength) readBuffer_.resize(maximumLength);
  asio::async_read(
      *socket_, asio::buffer(readBuffer_.data(), maximumLength),
      asio::transfer_at_least(receive_->minimumLength),
      asio::bind_executor(
          strand(), [self = shared_from_this()](const std::error_code& error, std::size_t length) {
            self->onRead(error, length);
          }));
}

// The peer's end of stream is reported as soon as it is read, whatever sends
// are in flight: a peer that stops reading must not hold it back.
void TcpConnectionCore::onRead(const std::error_code& error, std::size_t length) {
  readInFlight_ = false;
  const Connection::ReceiveCompletion completion = std::move(receive_->completion);
  receive_.reset();
  std::optional<ReceivedBytes> content;
  if (length > 0) content = ReceivedBytes(readBuffer_.data(), length);
  if (!error) {
    completion(content, false, std::nullopt);
  } else if (error == asio::error::eof) {
    completion(content, true, std::nullopt);
  } else {
    completion(content, false, failureOf(error));
  }
}

void TcpConnectionCore::startWrite() {
  writeInFlight_ = true;
  const SharedBytes& content = sends_.front().content;
  const auto buffer = content ? asio::buffer(*content) : asio::const_buffer();
  // The handler holds the bytes until they are written.
  asio::async_write(*socket_, buffer,
                    asio::bind_executor(strand(), [self = shared_from_this(), content](
                                                      const std::error_code& error, std::size_t) {
                      self->onWritten(error);
                    }));
}

void TcpConnectionCore::onWritten(const std::error_code& error) {
  writeInFlight_ = false;
  const Connection::SendCompletion completion = std::move(sends_.front().completion);
  sends_.pop_front();
  std::deque<PendingSend> abandoned;
  if (phase_ == Phase::cancelled) {
    abandoned.swap(sends_);
  } else {
    pump();
  }
  completion(failureOf(error));
  for (PendingSend& send : abandoned) send.completion(cancelledError());
}

// A composed read or write may go on after the close and then meet the closed
// socket rather than the abort; once cancelled, every failure is the cancel.
std::optional<Error> TcpConnectionCore::failureOf(const std::error_code& error) const {
  if (!error) return std::nullopt;
  return phase_ == Phase::cancelled ? cancelledError() : errorFrom(error);
}

void TcpConnectionCore::reportState(const State& state) {
  if (state.kind == StateKind::ready && cancelRequested_) return;
  Connection::StateHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = stateHandler_;
  }
  if (handler) handler(state);
}

}  // namespace platform::network
