#pragma once
// An account's IMAP server and sign-in, as the connection takes them.

#include <asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <string>

#include "model/accounts/account_settings.h"
#include "net/imap_session/endpoint.h"
#include "net/imap_session/session.h"
#include "net/imap_session/transport.h"

namespace mail {

// The account's IMAP host without surrounding white space, and port 993 when
// the settings give 0.
[[nodiscard]] ImapServer imap_server(const AccountSettings& settings);

// LOGIN for a password, AUTHENTICATE XOAUTH2 for an access token.
[[nodiscard]] ImapLogin imap_login(const Credential& credential);

// connect_and_log_in (imap_connect/log_in.h) to the account's server. The
// settings and credential are read at the call and not held.
asio::awaitable<std::expected<std::unique_ptr<Session>, Failure>> connect_and_log_in(
    Connector& connector, const AccountSettings& settings, const Credential& credential);

}  // namespace mail
