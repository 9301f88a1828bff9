#include "net/imap_session/log_in.h"

namespace mail {

asio::awaitable<std::expected<std::unique_ptr<Session>, Failure>> connect_and_log_in(
    Connector& connector, ImapServer server, ImapLogin login) {
  if (server.host.empty()) co_return std::unexpected(Failure("no IMAP host"));
  auto transport = co_await connector.connect(server.host, server.port);
  if (!transport) {
    const ConnectError& e = transport.error();
    if (e.stage == ConnectError::Stage::ServerName)
      co_return std::unexpected(Failure("invalid IMAP host name: " + e.text));
    co_return std::unexpected(Failure(ConnectionError{e.kind, e.text}));
  }
  auto session = std::make_unique<Session>(std::move(*transport), connector.session_limits());
  // NB: the greeting is read before anything is sent: it may refuse the
  // session, skip the log-in (PREAUTH) or say how a password may be sent.
  if (auto greeted = co_await session->greet(); !greeted)
    co_return std::unexpected(Failure(greeted.error()));
  auto logged_in = co_await session->log_in(login);
  if (!logged_in) co_return std::unexpected(Failure(logged_in.error()));
  co_return session;
}

}  // namespace mail
