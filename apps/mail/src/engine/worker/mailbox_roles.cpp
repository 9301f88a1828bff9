/*
 * Works out which server mailbox holds each folder role and keeps that map for one conversation.
 * resolve_mailbox_roles builds the map from LIST entries and an optional personal namespace.
 * learn_mailbox_roles gets those inputs from the server. AccountMailboxes takes a stored map keyed
 * by account and owner, learns one through the session when the store has none, and writes it back
 * after learning or creating. The says_* helpers read a tagged NO, and create_role_mailbox makes a
 * role's mailbox and records that it now exists.
 */
#include "engine/worker/mailbox_roles.h"
#include "engine/worker/selected_mailbox.h"

#include <array>
#include <variant>

#include "net/imap_session/account_log_in.h"
#include "text_codec/ascii.h"

namespace mail {
namespace {

using text_codec::iequals;

// The lookup data for one role. Empty strings only pad the fixed-size common array, and the search
// loop stops at the first one.
struct RoleNames {
  FolderRole role;
  std::string_view attribute;              // RFC 6154
  std::array<std::string_view, 5> common;  // other names servers and providers use
};

// NB: the common names are those of widespread servers and providers; the
// role's own name comes first, before any of them.
constexpr std::array<RoleNames, 5> role_names{{
    {FolderRole::Sent, "\\Sent", {"Sent Items", "Sent Messages", "Sent Mail", "Sent-Mail", ""}},
    {FolderRole::Drafts, "\\Drafts", {"Draft", "", "", "", ""}},
    {FolderRole::Archive, "\\Archive", {"Archives", "", "", "", ""}},
    {FolderRole::Trash, "\\Trash", {"Deleted Items", "Deleted Messages", "Bin", "Deleted", ""}},
    {FolderRole::Junk, "\\Junk", {"Spam", "Junk E-mail", "Junk Email", "Junk Mail", "Bulk Mail"}},
}};

// Matches attributes case-insensitively, so "\sent" counts as "\Sent".
bool has_attribute(const imap::ListEntry& e, std::string_view attribute) {
  for (const auto& a : e.attributes)
    if (iequals(a, attribute)) return true;
  return false;
}

// A \Noselect or \NonExistent entry cannot be selected, so it never counts as a role's mailbox,
// even when its name or attribute matches.
bool selectable(const imap::ListEntry& e) {
  return !has_attribute(e, "\\Noselect") && !has_attribute(e, "\\NonExistent");
}

bool is_inbox(std::string_view name) {
  return iequals(name, "INBOX");
}

// Returns the first selectable match in the server's LIST order; with any_case false the name must
// match byte for byte.
const imap::ListEntry* find_name(const std::vector<imap::ListEntry>& entries, std::string_view name,
                                 bool any_case) {
  for (const auto& e : entries)
    if (selectable(e) && (any_case ? iequals(e.name, name) : e.name == name)) return &e;
  return nullptr;
}

// The prefix every other mailbox sits under when the server told none:
// "INBOX." when each listed mailbox but INBOX is inside INBOX.
std::string listed_prefix(const std::vector<imap::ListEntry>& entries, char delimiter) {
  // With delimiter '.', entries INBOX, INBOX.Sent and INBOX.Trash give "INBOX.". A single entry
  // such as "Archive", or the bare "INBOX." (no longer than the prefix), gives "". So does a list
  // holding only INBOX, because `any` stays false.
  const std::string inbox_prefix = std::string("INBOX") + delimiter;
  bool any = false;
  for (const auto& e : entries) {
    if (is_inbox(e.name)) continue;
    if (e.name.size() <= inbox_prefix.size() ||
        !iequals(std::string_view(e.name).substr(0, inbox_prefix.size()), inbox_prefix))
      return "";
    any = true;
  }
  return any ? inbox_prefix : "";
}

}  // namespace

MailboxRoles resolve_mailbox_roles(const std::vector<imap::ListEntry>& entries,
                                   const std::optional<imap::NamespacePrefix>& ns) {
  MailboxRoles out;
  // '/' is used only when neither the namespace nor any entry names a delimiter.
  out.delimiter = '/';
  if (ns && ns->delimiter) {
    out.delimiter = *ns->delimiter;
  } else {
    for (const auto& e : entries)
      if (e.delimiter) {
        out.delimiter = *e.delimiter;
        break;
      }
  }
  // A namespace the server told is used as given, even with an empty prefix; the prefix is
  // inferred from the listing only when there is no namespace.
  out.prefix = ns ? ns->prefix : listed_prefix(entries, out.delimiter);

  // Each role is sought in this order: the special-use attribute, the own name exactly, the own
  // name under the prefix, then each common name in any case (bare, then under the prefix), and
  // last the own name in any case. So "sent items" with no attribute and no exact own name wins
  // over a differently cased own name.
  for (const RoleNames& names : role_names) {
    const std::string own(folder_imap_mailbox(names.role));
    const imap::ListEntry* found = nullptr;
    for (const auto& e : entries)
      if (selectable(e) && has_attribute(e, names.attribute)) {
        found = &e;
        break;
      }
    if (!found) found = find_name(entries, own, false);
    if (!found && !out.prefix.empty()) found = find_name(entries, out.prefix + own, false);
    for (std::string_view common : names.common) {
      if (found || common.empty()) break;
      found = find_name(entries, common, true);
      if (!found && !out.prefix.empty())
        found = find_name(entries, out.prefix + std::string(common), true);
    }
    if (!found) found = find_name(entries, own, true);
    // A role found nowhere goes at prefix plus own name, marked as not existing, so a later CREATE
    // makes it there.
    out.roles[std::string(folder_key(names.role))] =
        found ? MailboxRoles::Place{found->name, true}
              : MailboxRoles::Place{out.prefix + own, false};
  }
  return out;
}

// Every role is marked as existing and there is no prefix.
MailboxRoles default_mailbox_roles() {
  MailboxRoles out;
  for (const RoleNames& names : role_names)
    out.roles[std::string(folder_key(names.role))] = {std::string(folder_imap_mailbox(names.role)),
                                                      true};
  return out;
}

const std::string& role_mailbox(const MailboxRoles& roles, FolderRole role) {
  static const std::string inbox = "INBOX";
  auto it = roles.roles.find(std::string(folder_key(role)));
  // The returned reference points into the map when the role is present, so it is valid only while
  // that map is unchanged.
  if (it == roles.roles.end()) return inbox;  // Inbox and Starred
  return it->second.mailbox;
}

asio::awaitable<std::expected<MailboxRoles, Failure>> learn_mailbox_roles(
    Session& session, std::string server, std::vector<std::string>* names) {
  auto caps = co_await session.capabilities();
  if (!caps) co_return std::unexpected(Failure(caps.error()));
  std::optional<imap::NamespacePrefix> ns;
  // If several NAMESPACE answers arrive, the last one wins. A namespace that cannot be parsed
  // fails the whole learning.
  if (caps->contains("NAMESPACE")) {
    auto out = co_await session.run_ok(session.commands().namespace_());
    if (!out) co_return std::unexpected(Failure(out.error()));
    for (const auto& r : out->untagged)
      if (const auto* o = std::get_if<imap::Other>(&r); o && iequals(o->name, "NAMESPACE")) {
        auto personal = imap::personal_namespace(o->text);
        if (!personal) co_return std::unexpected(Failure(personal.error()));
        ns = std::move(*personal);
      }
  }
  // RETURN (SPECIAL-USE) is asked for only when the capability is offered. Without it, attributes
  // come only from what LIST returns anyway.
  auto entries = co_await session.list_entries("", "*", caps->contains("SPECIAL-USE"));
  if (!entries) co_return std::unexpected(Failure(entries.error()));
  if (names != nullptr)
    for (const auto& e : *entries) names->push_back(e.name);
  MailboxRoles roles = resolve_mailbox_roles(*entries, ns);
  roles.server = std::move(server);
  co_return roles;
}

std::string mailbox_roles_owner(const AccountSettings& settings, const Credential& credential) {
  const ImapServer server = imap_server(settings);
  const std::string& login =
      std::visit([](const auto& c) -> const std::string& { return c.login; }, credential.value);
  // Because login, host and port are all part of the key, changing any of them leaves the old
  // stored map unused.
  return login + "@" + server.host + ":" + std::to_string(server.port);
}

AccountMailboxes::AccountMailboxes(MailboxRoleStore* store, const AccountSettings& settings,
                                   const Credential& credential)
    : store_(store), account_(settings.email), owner_(mailbox_roles_owner(settings, credential)) {
  // Without a store, roles_ is set here, so get never learns.
  if (store_ == nullptr)
    roles_ = default_mailbox_roles();
  else
    roles_ = store_->find(account_, owner_);
}

asio::awaitable<std::expected<const MailboxRoles*, Failure>> AccountMailboxes::get(
    Session& session) {
  if (!roles_) {
    if (auto learnt = co_await learn(session, nullptr); !learnt)
      co_return std::unexpected(learnt.error());
  }
  co_return &*roles_;
}

asio::awaitable<std::expected<void, Failure>> AccountMailboxes::learn(
    Session& session, std::vector<std::string>* names) {
  auto learnt = co_await learn_mailbox_roles(session, owner_, names);
  if (!learnt) co_return std::unexpected(learnt.error());
  roles_ = std::move(*learnt);
  // This flag makes relearn a no-op for the rest of the conversation, so one missing mailbox
  // cannot cause repeated LISTs.
  learnt_now_ = true;
  if (store_ != nullptr) store_->put(account_, *roles_);
  co_return std::expected<void, Failure>{};
}

asio::awaitable<std::expected<bool, Failure>> AccountMailboxes::relearn(Session& session,
                                                                        FolderRole role) {
  if (store_ == nullptr || learnt_now_) co_return false;
  // The name is copied before reset, because role_mailbox returns a reference into roles_. With no
  // earlier map, before is empty, so any learnt mailbox counts as a change.
  const std::string before = roles_ ? role_mailbox(*roles_, role) : std::string();
  roles_.reset();
  auto now = co_await get(session);
  if (!now) co_return std::unexpected(now.error());
  co_return role_mailbox(**now, role) != before;
}

void AccountMailboxes::created(FolderRole role) {
  if (!roles_) return;
  auto it = roles_->roles.find(std::string(folder_key(role)));
  // Nothing happens with no map, for a role not in the map, or for a role already marked as
  // existing, so the store is written only when exists goes from false to true.
  if (it == roles_->roles.end() || it->second.exists) return;
  it->second.exists = true;
  if (store_ != nullptr) store_->put(account_, *roles_);
}

bool says_mailbox_missing(const imap::Tagged& done) {
  if (done.status != imap::Status::No) return false;
  // When a response code is present, only its name decides: any other code gives false, without
  // looking at the wording.
  if (auto code = imap::response_code(done.text))
    return code->name == "NONEXISTENT" || code->name == "TRYCREATE";
  // NB: servers without RFC 5530 codes say it in words only.
  const std::string lower = text_codec::to_lower(done.text);
  for (std::string_view words : {"does not exist", "doesn't exist", "nonexistent",
                                 "no such mailbox", "unknown mailbox", "not found"})
    if (lower.find(words) != std::string::npos) return true;
  return false;
}

bool says_try_create(const imap::Tagged& done) {
  if (done.status != imap::Status::No) return false;
  auto code = imap::response_code(done.text);
  return code && code->name == "TRYCREATE";
}

asio::awaitable<std::expected<bool, Failure>> select_role(Session& session,
                                                          AccountMailboxes& mailboxes,
                                                          FolderRole role) {
  auto selected = co_await select_role_mailbox(session, mailboxes, role);
  if (!selected) co_return std::unexpected(selected.error());
  // False means the role has no mailbox on the server, not that the command failed.
  co_return selected->has_value();
}

asio::awaitable<std::expected<void, Failure>> create_role_mailbox(Session& session,
                                                                  AccountMailboxes& mailboxes,
                                                                  FolderRole role) {
  auto roles = co_await mailboxes.get(session);
  if (!roles) co_return std::unexpected(roles.error());
  auto out = co_await session.run(session.commands().create(role_mailbox(**roles, role)));
  if (!out) co_return std::unexpected(Failure(out.error()));
  // NB: a mailbox made meanwhile by another client is as good as ours.
  if (!out->ok()) {
    auto code = imap::response_code(out->done.text);
    // A rejection without a response code, or with any code other than ALREADYEXISTS, becomes a
    // CREATE failure.
    if (!code || code->name != "ALREADYEXISTS")
      co_return std::unexpected(Failure(Session::rejection({"", "CREATE", {}, false}, out->done)));
  }
  // Runs after a successful or already-existing CREATE, so the stored map records the mailbox as
  // existing.
  mailboxes.created(role);
  co_return std::expected<void, Failure>{};
}

}  // namespace mail
