/*
 * Drives one Client over a real connection. After dial::connect, and a TLS handshake first when
 * the mode is Implicit, the loop asks the client for its next step and performs it. Each write and
 * read races a single timer set to the earlier of the response limit and the progress deadline,
 * and bytes moved in either direction are reported to that deadline. The secure flag picks between
 * the TLS stream and the plain socket beneath it, so STARTTLS only flips the flag after its
 * handshake succeeds.
 */
#include "net/smtp/session.h"

#include <unistd.h>

#include <array>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "net/dial/deadline.h"
#include "net/dial/dial.h"

namespace mail::smtp {
namespace {

using namespace asio::experimental::awaitable_operators;
using TlsStream = dial::Stream;
// Completions come back as tuples holding the error instead of throwing, which lets each operation
// be raced against the timer and its error inspected.
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

using Outcome = std::expected<Client::Done, Client::Failed>;

using Kind = Client::FailureKind;

std::unexpected<Client::Failed> failed(std::string text, Kind kind = Kind::Unclassified) {
  return std::unexpected(Client::Failed{std::move(text), kind});
}

constexpr std::string_view closed_text = "connection closed by the SMTP server";

std::unexpected<Client::Failed> too_late() {
  return failed(std::string(timed_out_text), Kind::TimedOut);
}

// A failure to open or secure the connection, worded for SMTP.
Client::Failed dial_failure(const dial::Failed& f, const std::string& host) {
  // Checked in order: a timeout with no detail gets the common text, a lookup failure names the
  // host, a closed connection gets the fixed closed text, and anything else keeps its raw detail.
  if (f.kind == Kind::TimedOut && f.detail.empty()) return {std::string(timed_out_text), f.kind};
  if (f.kind == Kind::HostLookup) return {"failed to resolve " + host + ": " + f.detail, f.kind};
  if (f.closed) return {std::string(closed_text), f.kind};
  return {f.detail, f.kind};
}

}  // namespace

std::string default_helo_name() {
  char buf[256] = {};
  // The buffer is zeroed and one byte less is offered, so the name stays NUL-terminated even when
  // truncated.
  if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "localhost";
  std::string name(buf);
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.';
    // Any other character falls back to "localhost"; "my_host" is one example.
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
    timer.expires_at(deadline.wait_until(limit));
  };

  // One stream serves both modes; before the handshake only its underlying TCP socket is used.
  TlsStream stream(ex, *tls);
  if (auto opened = co_await dial::connect(stream, host, port, deadline.wait_until(limits.connect));
      !opened)
    co_return std::unexpected(dial_failure(opened.error(), host));

  bool secure = false;
  auto handshake = [&]() -> asio::awaitable<std::expected<void, Client::Failed>> {
    auto shaken = co_await dial::secure(stream, host, deadline.wait_until(limits.response));
    if (!shaken) co_return std::unexpected(dial_failure(shaken.error(), host));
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
      // Whichever operation finishes first wins and the other is cancelled; index 1 means the
      // timer fired.
      auto written = secure ? co_await (asio::async_write(stream, data, use_tuple) ||
                                        timer.async_wait(use_tuple))
                            : co_await (asio::async_write(stream.next_layer(), data, use_tuple) ||
                                        timer.async_wait(use_tuple));
      if (written.index() == 1) co_return too_late();
      if (auto ec = std::get<0>(std::get<0>(written)); ec) {
        if (dial::is_closed(ec)) co_return failed(std::string(closed_text));
        co_return failed(ec.message());
      }
      // Written bytes count toward the progress deadline too, so a slow but steady upload keeps
      // extending it.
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
      // Bytes that arrived together with an error are delivered first, so a reply followed by the
      // server closing is still parsed.
      if (n > 0) client.receive(std::string_view(buffer.data(), n));
      if (ec) {
        if (!dial::is_closed(ec)) co_return failed(ec.message());
        // An orderly close is not a failure here; the loop goes on, and the client's next step
        // decides the outcome.
        client.closed();
      }
    } else if (std::holds_alternative<Client::StartTls>(step)) {
      if (auto ok = co_await handshake(); !ok) co_return std::unexpected(ok.error());
      client.tls_ready();
    } else if (auto* done = std::get_if<Client::Done>(&step)) {
      std::error_code ignored;
      // Only the socket is closed, without a TLS shutdown, and any error from closing is dropped.
      stream.lowest_layer().close(ignored);
      co_return *done;
    } else {
      co_return std::unexpected(std::get<Client::Failed>(step));
    }
  }
}

}  // namespace mail::smtp
