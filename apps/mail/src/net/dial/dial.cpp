/*
 * Opens a TCP connection to a mail server and secures it with TLS, using asio coroutines.
 * `connect` resolves the host and connects the socket; `secure` checks the server name, prepares
 * the stream and runs the client handshake, so it must follow `connect` on the same stream. Each
 * network step races the operation against a steady_timer set to `until` using the `||` operator:
 * whichever finishes first wins, and the other is cancelled. Every failure comes back as a
 * `Failed` value holding a stage, a kind and the underlying text; nothing is thrown.
 */
#include "net/dial/dial.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "net/tls/client_context.h"
#include "net/tls/tls.h"

namespace mail::dial {
namespace {

using namespace asio::experimental::awaitable_operators;
using tcp = asio::ip::tcp;
using Kind = ConnectionErrorKind;
// as_tuple makes each awaited operation hand back its error_code in a tuple instead of throwing,
// so the code can classify the error.
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// Builds the error result. Timeouts leave `detail` empty, as dial.h promises.
std::unexpected<Failed> failed(Failed::Stage stage, Kind kind, std::string detail = {}) {
  return std::unexpected(Failed{stage, kind, std::move(detail)});
}

// The kind of a failed TCP connect, from the system's error.
Kind connect_kind(const std::error_code& ec) {
  // Any error not matched below falls through to ConnectFailed.
  if (ec == asio::error::connection_refused) return Kind::Refused;
  if (ec == asio::error::network_unreachable || ec == asio::error::host_unreachable)
    return Kind::Unreachable;
  if (ec == asio::error::timed_out) return Kind::TimedOut;
  return Kind::ConnectFailed;
}

}  // namespace

bool is_closed(const std::error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
         ec == asio::error::connection_reset;
}

asio::awaitable<std::expected<void, Failed>> connect(Stream& stream, const std::string& host,
                                                     std::uint16_t port, Clock::time_point until) {
  using Stage = Failed::Stage;
  auto ex = co_await asio::this_coro::executor;
  // One timer with an absolute expiry serves both the lookup and the connect, so `until` bounds
  // the two together, not each one separately.
  asio::steady_timer timer(ex, until);
  tcp::resolver resolver(ex);
  auto resolved = co_await (resolver.async_resolve(host, std::to_string(port), use_tuple) ||
                            timer.async_wait(use_tuple));
  // The `||` result is a variant whose index tells which side finished; index 1 means the timer
  // fired first.
  if (resolved.index() == 1) co_return failed(Stage::Tcp, Kind::TimedOut);
  auto [rec, endpoints] = std::get<0>(resolved);
  if (rec) co_return failed(Stage::Tcp, Kind::HostLookup, rec.message());

  // async_connect tries the resolved endpoints in order and stops at the first that accepts. Its
  // result tuple is (error, endpoint), hence the nested get below.
  auto connected = co_await (asio::async_connect(stream.lowest_layer(), endpoints, use_tuple) ||
                             timer.async_wait(use_tuple));
  if (connected.index() == 1) co_return failed(Stage::Tcp, Kind::TimedOut);
  if (auto ec = std::get<0>(std::get<0>(connected)); ec)
    co_return failed(Stage::Tcp, connect_kind(ec), ec.message());
  co_return std::expected<void, Failed>{};
}

asio::awaitable<std::expected<void, Failed>> secure(Stream& stream, const std::string& host,
                                                    Clock::time_point until) {
  using Stage = Failed::Stage;
  // The name is checked before any bytes are sent, so a bad host fails at stage ServerName without
  // a handshake.
  if (auto name = tls::check_server_name(host); !name)
    co_return failed(Stage::ServerName, Kind::Unclassified, name.error());
  if (auto prepared = tls::prepare_client_stream(stream, host); !prepared)
    co_return failed(Stage::Tls, Kind::Unclassified, prepared.error());

  // A fresh timer is made because `secure` may run long after `connect`, for example after
  // STARTTLS, with its own `until`.
  asio::steady_timer timer(co_await asio::this_coro::executor, until);
  auto shaken = co_await (stream.async_handshake(asio::ssl::stream_base::client, use_tuple) ||
                          timer.async_wait(use_tuple));
  if (shaken.index() == 1) co_return failed(Stage::Tls, Kind::TimedOut);
  if (auto [ec] = std::get<0>(shaken); ec) {
    // NB: only a certificate that failed verification is a trust problem;
    // any other handshake failure (an alert, no common protocol, the server
    // closing) is said as a failed handshake.
    const long verified = SSL_get_verify_result(stream.native_handle());
    // The verify result is read only after the handshake has failed. X509_V_OK here means
    // verification did not fail, so the cause was something else.
    if (verified != X509_V_OK)
      co_return failed(Stage::Tls, Kind::CertificateUntrusted,
                       X509_verify_cert_error_string(verified));
    Failed f{Stage::Tls, Kind::TlsHandshake, ec.message()};
    // Errors in asio's SSL category, which carry OpenSSL's own codes, never set `closed`; for any
    // other error, is_closed decides.
    f.closed = ec.category() != asio::error::get_ssl_category() && is_closed(ec);
    co_return std::unexpected(std::move(f));
  }
  co_return std::expected<void, Failed>{};
}

}  // namespace mail::dial
