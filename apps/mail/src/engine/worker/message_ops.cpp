#include <algorithm>
#include <functional>
#include <optional>
#include <span>

#include "engine/worker/imap_ops.h"
#include "engine/worker/mailbox_roles.h"
#include "engine/worker/selected_mailbox.h"
#include "message/reading/record_builder.h"

namespace mail {
namespace {

constexpr std::string_view not_found = message_not_found_text;
// Hits whose Message-ID is read back in one command; a search that finds
// thousands of messages takes several small commands, not one huge one.
constexpr std::size_t locate_batch = 100;
constexpr std::string_view message_id_items = "(UID BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])";

// The Message-ID of fetched header lines, read by the same code that read the
// record's from the whole message at refresh: folding, comments, angle
// brackets, encoded words and several Message-ID lines come out alike.
std::optional<std::string> header_message_id(std::string_view header_lines) {
  auto read = build_record(header_lines, FolderRole::Inbox, false, false, std::nullopt, 0);
  if (!read) return std::nullopt;
  return std::move(read->message_id);
}

// The highest UID of `batch` whose Message-ID equals `message_id` exactly.
asio::awaitable<std::expected<std::optional<std::uint32_t>, Failure>> highest_exact_match(
    Session& session, std::span<const std::uint32_t> batch, const std::string& message_id) {
  auto fetched = co_await session.uid_fetch(uid_set(batch), message_id_items);
  if (!fetched) co_return std::unexpected(fetched.error());
  std::optional<std::uint32_t> best;
  for (const imap::Fetch& f : *fetched) {
    // NB: only answers for the UIDs asked about count; an unsolicited FETCH
    // names some other message.
    if (!f.uid || (best && *f.uid <= *best) ||
        std::find(batch.begin(), batch.end(), *f.uid) == batch.end())
      continue;
    for (const imap::BodySection& body : f.bodies)
      if (body.data && header_message_id(*body.data) == message_id) {
        best = *f.uid;
        break;
      }
  }
  co_return best;
}

// The message's UID in the selected mailbox: the one it was fetched with
// while the mailbox keeps that UIDVALIDITY and still has it, else found again
// by Message-ID.
asio::awaitable<std::expected<std::uint32_t, Failure>> find_uid(Session& session,
                                                                const MessageRecord& record,
                                                                const SelectedMailbox& selected) {
  const ServerLocation& at = record.location;
  if (at.known() && at.mailbox == selected.name && at.uidvalidity == selected.uidvalidity) {
    const std::string uid = std::to_string(at.uid);
    auto hits = co_await session.uid_search(session.commands().uid_search("UID " + uid));
    if (!hits) co_return std::unexpected(hits.error());
    if (std::find(hits->begin(), hits->end(), at.uid) != hits->end()) co_return at.uid;
    // NB: expunged meanwhile, or moved back under a new UID: the Message-ID decides.
  }
  co_return co_await locate_uid(session, record);
}

// The common opening: log in, select the mailbox of the record's folder
// (Starred is "INBOX") and find the message's UID there.
struct Opened {
  std::unique_ptr<Session> session;
  std::uint32_t uid = 0;
};

asio::awaitable<std::expected<Opened, Failure>> open_message(Connector& connector,
                                                             const AccountSettings& settings,
                                                             const Credential& credential,
                                                             const MessageRecord& record,
                                                             AccountMailboxes& mailboxes) {
  auto session = co_await connect_and_log_in(connector, settings, credential);
  if (!session) co_return std::unexpected(session.error());
  auto selected = co_await select_role_mailbox(**session, mailboxes, record.folder);
  if (!selected) co_return std::unexpected(selected.error());
  if (!*selected) co_return std::unexpected(Failure(std::string(not_found)));
  auto uid = co_await find_uid(**session, record, **selected);
  if (!uid) co_return std::unexpected(uid.error());
  co_return Opened{std::move(*session), *uid};
}

}  // namespace

asio::awaitable<std::expected<std::uint32_t, Failure>> locate_uid(Session& session,
                                                                  const MessageRecord& record) {
  if (!record.message_id || record.message_id->empty())
    co_return std::unexpected(std::string(no_message_id_text));
  std::string id = *record.message_id;
  std::erase(id, '"');
  // NB: the rest of the Message-ID comes from a stranger's message. The
  // command builder escapes '\' in a quoted string and sends CR, LF and 8-bit
  // bytes as a literal, so the server reads back exactly these bytes and no
  // byte can end the argument early; for NUL, which no IMAP string can carry,
  // no such message can be found.
  if (id.empty() || id.find('\0') != std::string::npos)
    co_return std::unexpected(std::string(not_found));
  auto command = session.commands().uid_search_message_id(id);
  if (!command) co_return std::unexpected(std::string(not_found));
  auto hits = co_await session.uid_search(std::move(*command));
  if (!hits) co_return std::unexpected(hits.error());
  // NB: HEADER search matches every Message-ID that merely contains the text
  // ("123@x" finds "5123@x"), so each hit's own Message-ID is read back and
  // only an exact match counts. Hits are checked highest first in bounded
  // batches; the first batch holding a match holds the highest one.
  std::sort(hits->begin(), hits->end(), std::greater<>());
  hits->erase(std::unique(hits->begin(), hits->end()), hits->end());
  for (std::size_t at = 0; at < hits->size(); at += locate_batch) {
    const std::size_t n = std::min(locate_batch, hits->size() - at);
    auto match = co_await highest_exact_match(
        session, std::span<const std::uint32_t>(hits->data() + at, n), *record.message_id);
    if (!match) co_return std::unexpected(match.error());
    if (*match) co_return **match;
  }
  co_return std::unexpected(std::string(not_found));
}

asio::awaitable<std::expected<void, Failure>> sync_flags(Connector& connector,
                                                         const AccountSettings& settings,
                                                         const Credential& credential,
                                                         const MessageRecord& record,
                                                         MailboxRoleStore* roles) {
  AccountMailboxes mailboxes(roles, settings, credential);
  auto opened = co_await open_message(connector, settings, credential, record, mailboxes);
  if (!opened) co_return std::unexpected(opened.error());
  Session& s = *opened->session;
  const std::uint32_t uid = opened->uid;
  for (std::string_view item : {record.read ? "+FLAGS (\\Seen)" : "-FLAGS (\\Seen)",
                                record.starred ? "+FLAGS (\\Flagged)" : "-FLAGS (\\Flagged)"}) {
    auto out = co_await s.run_ok(s.commands().uid_store(uid, item));
    if (!out) co_return std::unexpected(out.error());
  }
  co_await s.log_out();
  co_return std::expected<void, Failure>{};
}

asio::awaitable<std::expected<void, Failure>> move_message(
    Connector& connector, const AccountSettings& settings, const Credential& credential,
    const MessageRecord& record, FolderRole target, MailboxRoleStore* roles) {
  AccountMailboxes mailboxes(roles, settings, credential);
  auto opened = co_await open_message(connector, settings, credential, record, mailboxes);
  if (!opened) co_return std::unexpected(opened.error());
  Session& s = *opened->session;
  const std::uint32_t uid = opened->uid;
  auto has_move = co_await s.has_capability("MOVE");
  if (!has_move) co_return std::unexpected(Failure(has_move.error()));
  if (*has_move) {
    auto out = co_await run_into_role(s, mailboxes, target, [&](const std::string& mailbox) {
      return std::expected<imap::Command, std::string>(s.commands().uid_move(uid, mailbox));
    });
    if (!out) co_return std::unexpected(out.error());
    co_await s.log_out();
    co_return std::expected<void, Failure>{};
  }
  // NB: without MOVE (RFC 6851 section 3.3): copy, mark the original
  // deleted, and expunge that UID alone where UIDPLUS allows it. A plain
  // EXPUNGE would also remove what the user marked deleted elsewhere, so
  // without UIDPLUS the original stays, marked deleted.
  auto copied = co_await run_into_role(s, mailboxes, target, [&](const std::string& mailbox) {
    return std::expected<imap::Command, std::string>(s.commands().uid_copy(uid, mailbox));
  });
  if (!copied) co_return std::unexpected(copied.error());
  auto stored = co_await s.run_ok(s.commands().uid_store(uid, "+FLAGS.SILENT (\\Deleted)"));
  if (!stored) co_return std::unexpected(Failure(stored.error()));
  auto has_uidplus = co_await s.has_capability("UIDPLUS");
  if (!has_uidplus) co_return std::unexpected(Failure(has_uidplus.error()));
  if (*has_uidplus) {
    auto expunged = co_await s.run_ok(s.commands().uid_expunge(uid));
    if (!expunged) co_return std::unexpected(Failure(expunged.error()));
  }
  co_await s.log_out();
  co_return std::expected<void, Failure>{};
}

asio::awaitable<std::expected<void, Failure>> purge_message(Connector& connector,
                                                            const AccountSettings& settings,
                                                            const Credential& credential,
                                                            const MessageRecord& record,
                                                            MailboxRoleStore* roles) {
  AccountMailboxes mailboxes(roles, settings, credential);
  auto opened = co_await open_message(connector, settings, credential, record, mailboxes);
  if (!opened) co_return std::unexpected(opened.error());
  Session& s = *opened->session;
  const std::uint32_t uid = opened->uid;
  auto stored = co_await s.run_ok(s.commands().uid_store(uid, "+FLAGS.SILENT (\\Deleted)"));
  if (!stored) co_return std::unexpected(stored.error());
  // NB: never a plain EXPUNGE, which would also remove every other message
  // marked \Deleted in the mailbox.
  auto expunged = co_await s.run(s.commands().uid_expunge(uid));
  if (!expunged) co_return std::unexpected(expunged.error());
  if (!expunged->ok())
    co_return std::unexpected("server cannot safely expunge this message: " + expunged->done.text);
  co_await s.log_out();
  co_return std::expected<void, Failure>{};
}

asio::awaitable<std::expected<void, Failure>> append_sent(Connector& connector,
                                                          const AccountSettings& settings,
                                                          const Credential& credential,
                                                          std::string_view message,
                                                          MailboxRoleStore* roles) {
  auto session = co_await connect_and_log_in(connector, settings, credential);
  if (!session) co_return std::unexpected(session.error());
  Session& s = **session;
  AccountMailboxes mailboxes(roles, settings, credential);
  auto out =
      co_await run_into_role(s, mailboxes, FolderRole::Sent, [&](const std::string& mailbox) {
        return s.commands().append(mailbox, "(\\Seen)", message);
      });
  if (!out) co_return std::unexpected(out.error());
  co_await s.log_out();
  co_return std::expected<void, Failure>{};
}

}  // namespace mail
