#include "net/imap_session/account_log_in.h"

#include <variant>

#include "net/imap_session/log_in.h"
#include "text_codec/ascii.h"

namespace mail {

ImapServer imap_server(const AccountSettings& settings) {
  return {std::string(text_codec::trim(settings.imap_host)),
          settings.imap_port == 0 ? default_imap_port : settings.imap_port};
}

ImapLogin imap_login(const Credential& credential) {
  if (const auto* p = std::get_if<Credential::Password>(&credential.value))
    return {ImapLogin::Method::Password, p->login, p->password};
  const auto& o = std::get<Credential::OAuth>(credential.value);
  return {ImapLogin::Method::XOAuth2, o.login, o.access_token};
}

asio::awaitable<std::expected<std::unique_ptr<Session>, Failure>> connect_and_log_in(
    Connector& connector, const AccountSettings& settings, const Credential& credential) {
  // Not a coroutine itself: the values are made now and the settings and
  // credential are not held.
  return connect_and_log_in(connector, imap_server(settings), imap_login(credential));
}

}  // namespace mail
