#include "net/smtp/session.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

namespace mail::smtp {
namespace {

using namespace asio::experimental::awaitable_operators;
using tcp = asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

using Outcome = std::expected<Client::Done, Client::Failed>;

using Kind = Client::FailureKind;

std::unexpected<Client::Failed> failed(std::string text, Kind kind = Kind::Unclassified) {
  return std::unexpected(Client::Failed{std::move(text), kind});
}

std::unexpected<Client::Failed> too_late() {
  return failed(std::string(timed_out_text), Kind::TimedOut);
}

// The kind of a failed TCP connect, from the system's error.
Kind connect_kind(const std::error_code& ec) {
  if (ec == asio::error::connection_refused) return Kind::Refused;
  if (ec == asio::error::network_unreachable || ec == asio::error::host_unreachable)
    return Kind::Unreachable;
  if (ec == asio::error::timed_out) return Kind::TimedOut;
  return Kind::ConnectFailed;
}

bool is_closed(const std::error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
         ec == asio::error::connection_reset;
}

}  // namespace

std::string default_helo_name() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "localhost";
  std::string name(buf);
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.';
    if (!ok) return "localhost";
  }
  return name;
}

asio::awaitable<Outcome> converse(std::string host, std::uint16_t port,
                                  std::shared_ptr<asio::ssl::context> tls, ClientOptions options,
                                  SessionLimits limits) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex);
  // NB: every wait ends at the earlier of its own limit and the
  // conversation's deadline, which moves on as bytes go either way.
  ProgressDeadline deadline(ProgressDeadline::Clock::now(), limits.request, limits.min_rate);
  const auto wait_at_most = [&](std::chrono::milliseconds limit) {
    timer.expires_at(std::min(ProgressDeadline::Clock::now() + limit, deadline.expiry()));
  };

  wait_at_most(limits.connect);
  tcp::resolver resolver(ex);
  auto resolved = co_await (resolver.async_resolve(host, std::to_string(port), use_tuple) ||
                            timer.async_wait(use_tuple));
  if (resolved.index() == 1) co_return too_late();
  auto [rec, endpoints] = std::get<0>(resolved);
  if (rec) co_return failed("failed to resolve " + host + ": " + rec.message(), Kind::HostLookup);

  TlsStream stream(ex, *tls);
  auto connected = co_await (asio::async_connect(stream.lowest_layer(), endpoints, use_tuple) ||
                             timer.async_wait(use_tuple));
  if (connected.index() == 1) co_return too_late();
  if (auto ec = std::get<0>(std::get<0>(connected)); ec)
    co_return failed(ec.message(), connect_kind(ec));

  if (auto prepared = tls::prepare_client_stream(stream, host); !prepared) {
    co_return failed(prepared.error());
  }

  bool secure = false;
  auto handshake = [&]() -> asio::awaitable<std::expected<void, Client::Failed>> {
    wait_at_most(limits.response);
    auto shaken = co_await (stream.async_handshake(asio::ssl::stream_base::client, use_tuple) ||
                            timer.async_wait(use_tuple));
    if (shaken.index() == 1) co_return too_late();
    if (auto [ec] = std::get<0>(shaken); ec) {
      // NB: only a certificate that failed verification is a trust problem.
      const long verified = SSL_get_verify_result(stream.native_handle());
      if (verified != X509_V_OK)
        co_return failed(X509_verify_cert_error_string(verified), Kind::CertificateUntrusted);
      co_return failed(
          is_closed(ec) ? std::string("connection closed by the SMTP server") : ec.message(),
          Kind::TlsHandshake);
    }
    secure = true;
    co_return std::expected<void, Client::Failed>{};
  };

  if (options.tls == TlsMode::Implicit) {
    if (auto ok = co_await handshake(); !ok) co_return std::unexpected(ok.error());
  }

  Client client(std::move(options));
  std::array<char, 16384> buffer{};
  for (;;) {
    auto step = client.next();
    if (auto* w = std::get_if<Client::Write>(&step)) {
      wait_at_most(limits.response);
      auto data = asio::buffer(w->bytes.data(), w->bytes.size());
      auto written = secure ? co_await (asio::async_write(stream, data, use_tuple) ||
                                        timer.async_wait(use_tuple))
                            : co_await (asio::async_write(stream.next_layer(), data, use_tuple) ||
                                        timer.async_wait(use_tuple));
      if (written.index() == 1) co_return too_late();
      if (auto ec = std::get<0>(std::get<0>(written)); ec) {
        if (is_closed(ec)) co_return failed("connection closed by the SMTP server");
        co_return failed(ec.message());
      }
      deadline.received(w->bytes.size());
    } else if (std::holds_alternative<Client::Read>(step)) {
      wait_at_most(limits.response);
      auto data = asio::buffer(buffer.data(), buffer.size());
      auto got =
          secure ? co_await (stream.async_read_some(data, use_tuple) || timer.async_wait(use_tuple))
                 : co_await (stream.next_layer().async_read_some(data, use_tuple) ||
                             timer.async_wait(use_tuple));
      if (got.index() == 1) co_return too_late();
      auto [ec, n] = std::get<0>(got);
      deadline.received(n);
      if (n > 0) client.receive(std::string_view(buffer.data(), n));
      if (ec) {
        if (!is_closed(ec)) co_return failed(ec.message());
        client.closed();
      }
    } else if (std::holds_alternative<Client::StartTls>(step)) {
      if (auto ok = co_await handshake(); !ok) co_return std::unexpected(ok.error());
      client.tls_ready();
    } else if (auto* done = std::get_if<Client::Done>(&step)) {
      std::error_code ignored;
      stream.lowest_layer().close(ignored);
      co_return *done;
    } else {
      co_return std::unexpected(std::get<Client::Failed>(step));
    }
  }
}

}  // namespace mail::smtp
