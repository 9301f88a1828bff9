// TLS over TCP for IMAP: every wait is raced against a timer, and the bytes
// received move the request's deadline on.
#include "net/imap_session/tls_connector.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "net/dial/deadline.h"
#include "net/dial/dial.h"

namespace mail {
namespace {

using namespace asio::experimental::awaitable_operators;
using TlsStream = dial::Stream;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

TransportError transport_error(const std::error_code& ec) {
  if (dial::is_closed(ec)) return TransportError::closed();
  return {TransportError::Kind::Other, ec.message()};
}

TransportError timed_out() {
  return {TransportError::Kind::TimedOut, std::string(timed_out_text)};
}

// A failure to open the connection, worded for IMAP.
ConnectError connect_error(const dial::Failed& f) {
  using Stage = dial::Failed::Stage;
  const ConnectError::Stage stage = f.stage == Stage::Tcp          ? ConnectError::Stage::Tcp
                                    : f.stage == Stage::ServerName ? ConnectError::Stage::ServerName
                                                                   : ConnectError::Stage::Tls;
  std::string text = f.detail;
  if (f.kind == ConnectionErrorKind::TimedOut && text.empty())
    text = std::string(timed_out_text);
  else if (f.kind == ConnectionErrorKind::HostLookup)
    text = "cannot resolve the host name: " + f.detail;
  else if (f.closed)
    text = std::string(closed_by_server);
  return {stage, std::move(text), f.kind};
}

using Deadline = std::shared_ptr<ProgressDeadline>;

class TlsTransport final : public Transport {
 public:
  TlsTransport(std::unique_ptr<TlsStream> stream, ConnectionLimits limits, Deadline deadline)
      : stream_(std::move(stream)),
        read_timer_(stream_->get_executor()),
        write_timer_(stream_->get_executor()),
        limits_(limits),
        deadline_(std::move(deadline)) {}

  ~TlsTransport() override {
    std::error_code ignored;
    stream_->lowest_layer().close(ignored);
  }

  asio::awaitable<std::expected<std::size_t, TransportError>> read_some(
      std::span<char> buffer) override {
    // NB: a server that sends a byte now and then must not hold the request
    // forever: besides the wait for each read, the request's deadline counts,
    // and it moves on only as fast as bytes arrive.
    if (quiet_) {
      // NB: waiting for news; the caller ends this wait (see wait_quietly).
      auto [ec, n] =
          co_await stream_->async_read_some(asio::buffer(buffer.data(), buffer.size()), use_tuple);
      if (ec) co_return std::unexpected(transport_error(ec));
      deadline_->received(n);
      co_return n;
    }
    read_timer_.expires_at(deadline_->wait_until(limits_.response));
    auto result =
        co_await (stream_->async_read_some(asio::buffer(buffer.data(), buffer.size()), use_tuple) ||
                  read_timer_.async_wait(use_tuple));
    if (result.index() == 1) co_return std::unexpected(timed_out());
    auto [ec, n] = std::get<0>(result);
    if (ec) co_return std::unexpected(transport_error(ec));
    deadline_->received(n);
    co_return n;
  }

  asio::awaitable<std::expected<void, TransportError>> write_all(std::string_view bytes) override {
    quiet_ = false;
    write_timer_.expires_at(deadline_->wait_until(limits_.response));
    auto result = co_await (
        asio::async_write(*stream_, asio::buffer(bytes.data(), bytes.size()), use_tuple) ||
        write_timer_.async_wait(use_tuple));
    if (result.index() == 1) co_return std::unexpected(timed_out());
    auto [ec, n] = std::get<0>(result);
    (void)n;
    if (ec) co_return std::unexpected(transport_error(ec));
    co_return std::expected<void, TransportError>{};
  }

  void begin_exchange() override {
    deadline_ = std::make_shared<ProgressDeadline>(ProgressDeadline::Clock::now(), limits_.request,
                                                   limits_.min_rate);
  }

  void wait_quietly() override { quiet_ = true; }

 private:
  std::unique_ptr<TlsStream> stream_;
  // NB: apart, so that a write can go out while a read waits.
  asio::steady_timer read_timer_;
  asio::steady_timer write_timer_;
  ConnectionLimits limits_;
  Deadline deadline_;
  bool quiet_ = false;
};

class TlsConnector final : public Connector {
 public:
  TlsConnector(asio::any_io_executor executor, std::shared_ptr<asio::ssl::context> tls,
               ConnectionLimits limits)
      : executor_(std::move(executor)),
        tls_(std::move(tls)),
        limits_(limits),
        deadline_(std::make_shared<ProgressDeadline>(ProgressDeadline::Clock::now(), limits.request,
                                                     limits.min_rate)) {}

  [[nodiscard]] SessionLimits session_limits() const override { return limits_.session; }

  asio::awaitable<std::expected<std::unique_ptr<Transport>, ConnectError>> connect(
      const std::string& host, std::uint16_t port) override {
    auto stream = std::make_unique<TlsStream>(co_await asio::this_coro::executor, *tls_);
    auto opened =
        co_await dial::connect(*stream, host, port, deadline_->wait_until(limits_.connect));
    if (opened && limits_.keep_alive) {
      // NB: a link without probes still works; it is only noticed later when it dies.
      (void)dial::keep_alive(stream->lowest_layer().native_handle(), *limits_.keep_alive);
    }
    if (opened)
      opened = co_await dial::secure(*stream, host, deadline_->wait_until(limits_.response));
    if (!opened) co_return std::unexpected(connect_error(opened.error()));
    co_return std::unique_ptr<Transport>(
        std::make_unique<TlsTransport>(std::move(stream), limits_, deadline_));
  }

 private:
  asio::any_io_executor executor_;
  std::shared_ptr<asio::ssl::context> tls_;
  ConnectionLimits limits_;
  Deadline deadline_;  // shared by every connection of this connector's request
};

}  // namespace

std::unique_ptr<Connector> make_tls_connector(asio::any_io_executor executor,
                                              std::shared_ptr<asio::ssl::context> tls,
                                              ConnectionLimits limits) {
  return std::make_unique<TlsConnector>(std::move(executor), std::move(tls), limits);
}

}  // namespace mail
