#pragma once
// Which mailbox holds each folder role on a server: learnt from LIST (RFC
// 6154 special-use attributes, asked for with RETURN (SPECIAL-USE) where the
// server offers it), then the role's own name, then that name under the
// personal namespace (RFC 2342 NAMESPACE, or the prefix LIST shows), then
// names commonly used for the role. Inbox and Starred are always "INBOX".

#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "model/accounts/account_settings.h"
#include "model/accounts/mailbox_roles.h"
#include "model/record/folder.h"
#include "net/errors/connection_error.h"
#include "net/imap/response.h"
#include "net/imap_session/session.h"

namespace mail {

// The map from a server's LIST entries and personal namespace (if it told
// one). A role found nowhere is placed at its own name under the prefix,
// marked as not existing.
[[nodiscard]] MailboxRoles resolve_mailbox_roles(const std::vector<imap::ListEntry>& entries,
                                                 const std::optional<imap::NamespacePrefix>& ns);

// The map of a server nothing is known of: the roles' own names, no prefix.
[[nodiscard]] MailboxRoles default_mailbox_roles();

// The mailbox of a role in a map ("INBOX" for Inbox and Starred).
[[nodiscard]] const std::string& role_mailbox(const MailboxRoles& roles, FolderRole role);

// Asks the server (CAPABILITY when unknown, NAMESPACE when offered, LIST)
// and resolves the map. `server` is recorded in it; `names`, when given,
// receives every listed mailbox name in the server's order.
asio::awaitable<std::expected<MailboxRoles, Failure>> learn_mailbox_roles(
    Session& session, std::string server, std::vector<std::string>* names = nullptr);

// "login@host:port": whom a stored map belongs to.
[[nodiscard]] std::string mailbox_roles_owner(const AccountSettings& settings,
                                              const Credential& credential);

// An account's map during one conversation: taken from the store, learnt
// when the store has none (or when asked to), and written back when learnt.
// Without a store, the default map is used and never learnt.
class AccountMailboxes {
 public:
  AccountMailboxes(MailboxRoleStore* store, const AccountSettings& settings,
                   const Credential& credential);

  // The current map; learns it first when the store had none.
  asio::awaitable<std::expected<const MailboxRoles*, Failure>> get(Session& session);
  // Learns the map now (whatever the store holds) and stores it; `names`
  // as for learn_mailbox_roles.
  asio::awaitable<std::expected<void, Failure>> learn(Session& session,
                                                      std::vector<std::string>* names);
  [[nodiscard]] bool has_store() const { return store_ != nullptr; }
  // Learns the map again (a mailbox proved missing); true when the role's
  // mailbox changed.
  asio::awaitable<std::expected<bool, Failure>> relearn(Session& session, FolderRole role);
  // The role's mailbox now exists (it was just created).
  void created(FolderRole role);

  [[nodiscard]] bool learnt_now() const { return learnt_now_; }

 private:
  MailboxRoleStore* store_;
  std::string account_;
  std::string owner_;
  std::optional<MailboxRoles> roles_;
  bool learnt_now_ = false;
};

// SELECT of a role's mailbox. When the server says the mailbox does not
// exist, the map is learnt again (unless it was just learnt) and a changed
// mailbox selected instead; still missing gives no value (the role has no
// mailbox on the server yet).
asio::awaitable<std::expected<bool, Failure>> select_role(Session& session,
                                                          AccountMailboxes& mailboxes,
                                                          FolderRole role);

// Runs a command that puts mail into a role's mailbox (UID COPY, UID MOVE,
// APPEND), built by `make` for a mailbox name. On NO [TRYCREATE] the
// mailbox is made where the map places it (CREATE) and the command is tried
// once more. A rejection is the error "<VERB> failed: …".
template <typename Make>
asio::awaitable<std::expected<Session::Outcome, Failure>> run_into_role(Session& session,
                                                                        AccountMailboxes& mailboxes,
                                                                        FolderRole role, Make make);

// True when a tagged NO says the mailbox does not exist (RFC 5530
// [NONEXISTENT], or the words servers without response codes use).
[[nodiscard]] bool says_mailbox_missing(const imap::Tagged& done);
// True for NO [TRYCREATE] (RFC 3501 section 6.3.11).
[[nodiscard]] bool says_try_create(const imap::Tagged& done);

// --- template definition ---

asio::awaitable<std::expected<void, Failure>> create_role_mailbox(Session& session,
                                                                  AccountMailboxes& mailboxes,
                                                                  FolderRole role);

template <typename Make>
asio::awaitable<std::expected<Session::Outcome, Failure>> run_into_role(Session& session,
                                                                        AccountMailboxes& mailboxes,
                                                                        FolderRole role,
                                                                        Make make) {
  for (int attempt = 0;; ++attempt) {
    auto roles = co_await mailboxes.get(session);
    if (!roles) co_return std::unexpected(roles.error());
    auto command = make(role_mailbox(**roles, role));
    if (!command) co_return std::unexpected(Failure(command.error()));
    const imap::Command copy{command->tag, command->name, {}, command->sasl};
    auto out = co_await session.run(std::move(*command));
    if (!out) co_return std::unexpected(Failure(out.error()));
    if (out->ok()) co_return std::move(*out);
    if (attempt == 0 && says_try_create(out->done)) {
      if (auto made = co_await create_role_mailbox(session, mailboxes, role); !made)
        co_return std::unexpected(made.error());
      continue;
    }
    co_return std::unexpected(Failure(Session::rejection(copy, out->done)));
  }
}

}  // namespace mail
