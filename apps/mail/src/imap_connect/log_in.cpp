#include "imap_connect/log_in.h"

#include "connection/connection_error.h"

namespace mail {

asio::awaitable<std::expected<std::unique_ptr<Session>, std::string>> connect_and_log_in(
    Connector& connector, ImapServer server, ImapLogin login) {
  if (server.host.empty()) co_return std::unexpected(std::string("no IMAP host"));
  auto transport = co_await connector.connect(server.host, server.port);
  if (!transport) {
    const ConnectError& e = transport.error();
    if (e.stage == ConnectError::Stage::ServerName)
      co_return std::unexpected("invalid IMAP host name: " + e.text);
    co_return std::unexpected(describe_connection_error(e.text));
  }
  // NB: the greeting is not awaited; it arrives as an untagged response
  // while the answer to the log-in is read.
  auto session = std::make_unique<Session>(std::move(*transport), connector.session_limits());
  auto logged_in = co_await session->log_in(login);
  if (!logged_in) co_return std::unexpected(describe_connection_error(logged_in.error()));
  co_return session;
}

}  // namespace mail
