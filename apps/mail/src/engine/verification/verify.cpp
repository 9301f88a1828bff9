/*
 * Verifies an account by really connecting: an IMAP log-in that then selects INBOX, and an SMTP
 * conversation with NOOP and a QUIT that must succeed. Each check first resolves its host,
 * credential and TLS context synchronously, returning an error text at once if any is missing. It
 * then hands a coroutine to race(), which runs it on a fresh one-thread io_context beside a
 * deadline timer and a cancel-polling timer. Whichever calls finish first fixes the outcome and
 * stops the context. verify_account validates, then runs IMAP, then SMTP, stopping at the first
 * failure.
 */
#include "engine/verification/verify.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>

#include "model/checks/settings.h"
#include "net/errors/connection_error.h"
#include "net/imap_session/account_log_in.h"
#include "net/imap_session/log_in.h"
#include "net/imap_session/tls_connector.h"
#include "net/smtp/session.h"
#include "net/smtp_submission/submission.h"
#include "net/tls/client_context.h"
#include "net/tls/tls.h"

namespace mail {
namespace {

using Result = std::expected<void, std::string>;

// Runs `exchange` on a runtime made here, against the time limit and the
// cancel watcher; the first to finish decides. Dropping the runtime drops
// whatever the other branches still hold, the connection included.
template <typename MakeExchange>
VerifyOutcome race(MakeExchange make_exchange, const std::atomic<bool>& cancel,
                   const VerifyOptions& options) {
  // The context is optional so that failing to construct it becomes an empty outcome, "no result",
  // instead of an exception.
  std::optional<asio::io_context> io;
  try {
    io.emplace(1);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::optional<Result> outcome;
  // Only the first result is kept and the loop is stopped, so a later completion from the
  // exchange, the deadline or the watcher is ignored.
  auto finish = [&](Result r) {
    if (outcome) return;
    outcome = std::move(r);
    io->stop();
  };

  try {
    // An exception escaping the coroutine becomes an error text: what() for a std::exception, a
    // fixed text for anything else.
    asio::co_spawn(*io, make_exchange(io->get_executor()), [&](std::exception_ptr e, Result r) {
      if (e) {
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& ex) {
          return finish(std::unexpected(std::string(ex.what())));
        } catch (...) {
          return finish(std::unexpected(std::string("unexpected failure")));
        }
      }
      finish(std::move(r));
    });

    asio::steady_timer deadline(*io);
    deadline.expires_after(options.limit);
    // A wait ended with an error code, as when the timer is cancelled, is not a timeout.
    deadline.async_wait([&](std::error_code ec) {
      if (!ec) finish(std::unexpected(std::string(verification_timed_out)));
    });

    asio::steady_timer watcher(*io);
    // The watcher re-arms itself every cancel_poll and reads the flag each time, so with the
    // default 50 ms a cancel is noticed within about one poll.
    std::function<void(std::error_code)> watch = [&](std::error_code ec) {
      if (ec) return;
      if (cancel.load()) return finish(std::unexpected(std::string(verification_cancelled)));
      watcher.expires_after(options.cancel_poll);
      watcher.async_wait(watch);
    };
    // This first call runs at once, so a flag already set finishes before the loop and run() is
    // skipped.
    watch({});

    if (!outcome) io->run();
  } catch (const std::exception& e) {
    if (!outcome) outcome = std::unexpected(std::string(e.what()));
  }
  // Destroying the context here drops the pending handlers and coroutine frames, which refer to
  // locals of this function such as the timers and outcome.
  io.reset();
  return outcome;
}

}  // namespace

VerifyOutcome verify_imap(const AccountSettings& settings, const std::atomic<bool>& cancel,
                          const VerifyOptions& options) {
  const ImapServer server = imap_server(settings);
  if (server.host.empty()) return std::unexpected(std::string("no IMAP host"));
  auto credential = verification_credential(settings, options);
  if (!credential) return std::unexpected(credential.error());
  auto context = tls::make_client_context();
  if (!context) return std::unexpected(describe_connection_error(context.error()));

  ConnectionLimits limits;
  // Connecting and each response are each bounded by the whole check's limit; the race deadline
  // bounds the total.
  limits.connect = options.limit;
  limits.response = options.limit;
  auto exchange = [&](asio::any_io_executor ex) -> asio::awaitable<Result> {
    auto connector = make_tls_connector(ex, *context, limits);
    // NB: TLS from the first byte whatever the settings' IMAP TLS switch says.
    auto session = co_await connect_and_log_in(*connector, server, imap_login(*credential));
    if (!session) co_return std::unexpected(session.error().message);
    // Selecting INBOX checks that mail can be opened, not only that the log-in works.
    if (auto selected = co_await (*session)->select("INBOX"); !selected) {
      co_return std::unexpected(selected.error());
    }
    co_await (*session)->log_out();
    co_return Result{};
  };
  return race(exchange, cancel, options);
}

VerifyOutcome verify_smtp(const AccountSettings& settings, const std::atomic<bool>& cancel,
                          const VerifyOptions& options) {
  const SmtpEndpoint endpoint = smtp_endpoint(settings);
  if (endpoint.host.empty()) return std::unexpected(std::string("no SMTP host"));
  auto credential = verification_credential(settings, options);
  if (!credential) return std::unexpected(credential.error());

  // The host name is checked as a TLS server name before any connection is made.
  if (auto name = tls::check_server_name(endpoint.host); !name) {
    return std::unexpected(describe_connection_error(name.error()));
  }
  auto context = tls::make_client_context();
  if (!context) return std::unexpected(describe_connection_error(context.error()));

  smtp::ClientOptions client = smtp_client_options(endpoint, *credential);
  // NOOP and a required successful QUIT make the check cover a whole session, not only
  // authentication.
  client.noop = true;
  client.quit_must_succeed = true;

  smtp::SessionLimits limits;
  limits.connect = options.limit;
  limits.response = options.limit;
  auto exchange = [&](asio::any_io_executor) -> asio::awaitable<Result> {
    auto done = co_await smtp::converse(endpoint.host, endpoint.port, *context, client, limits);
    if (!done) co_return std::unexpected(describe_smtp_failure(done.error()));
    if (!done->noop_accepted)
      co_return std::unexpected(std::string("SMTP server did not accept the connection"));
    co_return Result{};
  };
  return race(exchange, cancel, options);
}

VerifyOutcome verify_account(const AccountSettings& settings, const std::atomic<bool>& cancel,
                             const VerifyOptions& options) {
  // A cancel before the start returns the bare cancel text, without an IMAP or SMTP prefix.
  if (cancel.load()) return std::unexpected(std::string(verification_cancelled));
  if (auto problems = validate_settings(settings); !problems.empty()) {
    // Only the first validation problem is reported.
    return std::unexpected(problems.front().second);
  }
  auto imap = verify_imap(settings, cancel, options);
  // A check without a result makes the whole verification resultless, and SMTP is never tried
  // after IMAP fails or gives no result.
  if (!imap) return std::nullopt;
  if (!*imap) return std::unexpected("IMAP login failed: " + imap->error());
  auto smtp = verify_smtp(settings, cancel, options);
  if (!smtp) return std::nullopt;
  if (!*smtp) return std::unexpected("SMTP handshake failed: " + smtp->error());
  return Result{};
}

}  // namespace mail
