// TLS over TCP for IMAP: every wait is raced against a timer, and the bytes
// received move the request's deadline on.
#include "net/imap_session/tls_connector.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "net/imap_session/deadline.h"
#include "net/tls/client_context.h"
#include "net/tls/tls.h"

namespace mail {
namespace {

using namespace asio::experimental::awaitable_operators;
using tcp = asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

TransportError transport_error(const std::error_code& ec) {
  if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
      ec == asio::error::connection_reset)
    return TransportError::closed();
  return {TransportError::Kind::Other, ec.message()};
}

TransportError timed_out() {
  return {TransportError::Kind::TimedOut, std::string(timed_out_text)};
}

// The kind of a failed TCP connect, from the system's error.
ConnectionErrorKind connect_kind(const std::error_code& ec) {
  if (ec == asio::error::connection_refused) return ConnectionErrorKind::Refused;
  if (ec == asio::error::network_unreachable || ec == asio::error::host_unreachable)
    return ConnectionErrorKind::Unreachable;
  if (ec == asio::error::timed_out) return ConnectionErrorKind::TimedOut;
  return ConnectionErrorKind::ConnectFailed;
}

using Deadline = std::shared_ptr<ProgressDeadline>;

// The earlier of a wait's own limit and the request's deadline.
ProgressDeadline::Clock::time_point wait_until(std::chrono::milliseconds limit,
                                               const ProgressDeadline& deadline) {
  return std::min(ProgressDeadline::Clock::now() + limit, deadline.expiry());
}

class TlsTransport final : public Transport {
 public:
  TlsTransport(std::unique_ptr<TlsStream> stream, ConnectionLimits limits, Deadline deadline)
      : stream_(std::move(stream)),
        timer_(stream_->get_executor()),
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
    timer_.expires_at(wait_until(limits_.response, *deadline_));
    auto result =
        co_await (stream_->async_read_some(asio::buffer(buffer.data(), buffer.size()), use_tuple) ||
                  timer_.async_wait(use_tuple));
    if (result.index() == 1) co_return std::unexpected(timed_out());
    auto [ec, n] = std::get<0>(result);
    if (ec) co_return std::unexpected(transport_error(ec));
    deadline_->received(n);
    co_return n;
  }

  asio::awaitable<std::expected<void, TransportError>> write_all(std::string_view bytes) override {
    timer_.expires_at(wait_until(limits_.response, *deadline_));
    auto result = co_await (
        asio::async_write(*stream_, asio::buffer(bytes.data(), bytes.size()), use_tuple) ||
        timer_.async_wait(use_tuple));
    if (result.index() == 1) co_return std::unexpected(timed_out());
    auto [ec, n] = std::get<0>(result);
    (void)n;
    if (ec) co_return std::unexpected(transport_error(ec));
    co_return std::expected<void, TransportError>{};
  }

 private:
  std::unique_ptr<TlsStream> stream_;
  asio::steady_timer timer_;
  ConnectionLimits limits_;
  Deadline deadline_;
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
    using Stage = ConnectError::Stage;
    using Kind = ConnectionErrorKind;
    const auto too_late = [](Stage stage) {
      return std::unexpected(ConnectError{stage, std::string(timed_out_text), Kind::TimedOut});
    };
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex);
    timer.expires_at(wait_until(limits_.connect, *deadline_));
    const auto deadline = timer.expiry();

    tcp::resolver resolver(ex);
    auto resolved = co_await (resolver.async_resolve(host, std::to_string(port), use_tuple) ||
                              timer.async_wait(use_tuple));
    if (resolved.index() == 1) co_return too_late(Stage::Tcp);
    auto [rec, endpoints] = std::get<0>(resolved);
    if (rec)
      co_return std::unexpected(ConnectError{
          Stage::Tcp, "cannot resolve the host name: " + rec.message(), Kind::HostLookup});

    auto stream = std::make_unique<TlsStream>(ex, *tls_);
    timer.expires_at(deadline);
    auto connected = co_await (asio::async_connect(stream->lowest_layer(), endpoints, use_tuple) ||
                               timer.async_wait(use_tuple));
    if (connected.index() == 1) co_return too_late(Stage::Tcp);
    if (auto ec = std::get<0>(std::get<0>(connected)); ec)
      co_return std::unexpected(ConnectError{Stage::Tcp, ec.message(), connect_kind(ec)});

    if (auto name = tls::check_server_name(host); !name)
      co_return std::unexpected(ConnectError{Stage::ServerName, name.error()});
    if (auto prepared = tls::prepare_client_stream(*stream, host); !prepared)
      co_return std::unexpected(ConnectError{Stage::Tls, prepared.error()});

    timer.expires_at(wait_until(limits_.response, *deadline_));
    auto shaken = co_await (stream->async_handshake(asio::ssl::stream_base::client, use_tuple) ||
                            timer.async_wait(use_tuple));
    if (shaken.index() == 1) co_return too_late(Stage::Tls);
    if (auto [ec] = std::get<0>(shaken); ec) {
      // NB: only a certificate that failed verification is a trust problem;
      // any other handshake failure (an alert, no common protocol, the
      // server closing) is said as a failed handshake.
      const long verified = SSL_get_verify_result(stream->native_handle());
      if (verified != X509_V_OK)
        co_return std::unexpected(ConnectError{Stage::Tls, X509_verify_cert_error_string(verified),
                                               Kind::CertificateUntrusted});
      std::string text = ec.category() == asio::error::get_ssl_category()
                             ? ec.message()
                             : transport_error(ec).text;
      co_return std::unexpected(ConnectError{Stage::Tls, std::move(text), Kind::TlsHandshake});
    }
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
