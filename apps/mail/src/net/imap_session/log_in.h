#pragma once
// Opening a logged-in IMAP session: the first step of every conversation with
// a server, shared by the engine and account verification.

#include <asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <string>

#include "net/errors/connection_error.h"
#include "net/imap_session/endpoint.h"
#include "net/imap_session/session.h"
#include "net/imap_session/transport.h"

namespace mail {

// Connects to `server` through `connector` (TLS from the first byte), reads
// the greeting and logs in. Errors are the sentences users read, with the
// kind they were chosen from: "no IMAP host", "invalid IMAP host name: …", or
// a connection, greeting or log-in sentence. The server and log-in are
// held by the coroutine, so the caller's may go before it runs.
asio::awaitable<std::expected<std::unique_ptr<Session>, Failure>> connect_and_log_in(
    Connector& connector, ImapServer server, ImapLogin login);

}  // namespace mail
