/*
 * Keeps the background sync's job queue and each account's open store, and writes server mail into
 * a store. StoreSyncQueue holds (account, role) jobs that next takes from the front and resume
 * puts back at the front. It opens each account's store once and remembers which accounts had
 * every page checked in this run. store_refreshed writes a refresh's messages, fetch_stored_raw
 * fetches one message whole again, and sync_store_folder runs sync_mailbox on its own connection.
 */
#include "engine/worker/store_sync.h"

#include <algorithm>

#include "engine/store/store_path.h"
#include "engine/worker/mailbox_roles.h"
#include "engine/worker/selected_mailbox.h"
#include "log/log.h"

namespace mail {

void StoreSyncQueue::schedule(const AccountSettings& account, FolderRole first) {
  // Starred has no mailbox of its own, so it is synced through Inbox.
  if (first == FolderRole::Starred) first = FolderRole::Inbox;
  auto queued = [&](FolderRole role) {
    return std::any_of(jobs_.begin(), jobs_.end(), [&](const Job& j) {
      return j.account.email == account.email && j.role == role;
    });
  };
  // Jobs are matched by account address and role. Say the queue holds [A/Sent] and schedule(A,
  // Trash) is called. Trash goes to the front, then Inbox, Drafts, Archive and Junk are appended,
  // and Sent keeps its place.
  if (!queued(first)) jobs_.push_front({account, first});
  for (FolderRole role : store_sync_order)
    if (!queued(role)) jobs_.push_back({account, role});
}

std::optional<StoreSyncQueue::Job> StoreSyncQueue::next() {
  if (jobs_.empty()) return std::nullopt;
  // Jobs leave from the front, so resumed and first-scheduled folders run before the rest.
  Job job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

void StoreSyncQueue::drop_account(const std::string& email) {
  // Removes every role of that account, leaving other accounts' jobs in place.
  std::erase_if(jobs_, [&](const Job& j) { return j.account.email == email; });
}

std::expected<store::MailStore*, store::StoreError> StoreSyncQueue::store(
    const std::string& email) {
  // A store already open is reused whatever check it was opened with; otherwise it is opened with
  // the schema check only.
  if (auto it = stores_.find(email); it != stores_.end()) return &it->second;
  return open_store(email, store::OpenCheck::Schema);
}

std::expected<store::MailStore*, store::StoreError> StoreSyncQueue::checked_store(
    const std::string& email) {
  if (checked_.contains(email)) return store(email);
  // The account is added to checked_ only when the full open succeeds, so a failed open tries the
  // full check again next time.
  stores_.erase(email);  // closed, then opened again with the whole check
  auto opened = open_store(email, store::OpenCheck::EveryPage);
  if (opened) checked_.insert(email);
  return opened;
}

std::expected<store::MailStore*, store::StoreError> StoreSyncQueue::open_store(
    const std::string& email, store::OpenCheck check) {
  auto opened = store::MailStore::open(store::store_file(folder_, email), check);
  if (!opened) {
    zlog::warn(zlog::engine, "mail: cannot open the mail store", {{"error", opened.error().message}});
    return std::unexpected(opened.error());
  }
  if (opened->kept_aside())
    zlog::warn(zlog::engine, "mail: a damaged mail store was kept aside and made again",
               {{"kept", opened->kept_aside()->string()}});
  // insert_or_assign replaces any store held for the address. The pointer into the map stays valid
  // until that entry is erased or replaced.
  return &stores_.insert_or_assign(email, std::move(*opened)).first->second;
}

std::expected<void, store::StoreError> store_refreshed(store::MailStore& store, FolderRole role,
                                                       const FetchedFolder& fetched,
                                                       std::size_t body_cap) {
  // These cases write nothing and report success: Starred, an unnamed mailbox, a UIDVALIDITY of 0,
  // or raw bodies that do not pair one to one with the records.
  if (role == FolderRole::Starred || fetched.mailbox.empty() || fetched.uidvalidity == 0 ||
      fetched.raw.size() != fetched.records.size())
    return {};
  auto known = store.folder(fetched.mailbox);
  if (!known) return std::unexpected(known.error());
  // A stored folder under another UIDVALIDITY is left alone for its own sync to start over.
  if (*known && (*known)->uidvalidity != fetched.uidvalidity) return {};
  std::vector<store::StoredMessage> messages;
  messages.reserve(fetched.records.size());
  for (std::size_t i = 0; i < fetched.records.size(); ++i) {
    const MessageRecord& r = fetched.records[i];
    // Records without a known server location are skipped, since the store keys messages by
    // location.
    if (!r.location.known()) continue;
    store::StoredMessage m;
    m.record = r;
    // NB: as a sync keeps it: the first body_cap bytes, complete or not.
    m.complete = fetched.raw[i].size() < body_cap;
    m.raw = fetched.raw[i].substr(0, body_cap);
    messages.push_back(std::move(m));
  }
  // A mailbox new to the store starts with nothing synced; its sync fills
  // in the rest.
  std::optional<store::FolderState> state;
  // Folder state is passed only for a mailbox the store has never seen; an existing folder's state
  // is left unchanged.
  if (!*known) state = store::FolderState{fetched.mailbox, role, fetched.uidvalidity};
  return store.put_messages(messages, state);
}

asio::awaitable<std::expected<bool, Failure>> fetch_stored_raw(
    Connector& connector, const AccountSettings& settings, const Credential& credential,
    store::MailStore& store, const ServerLocation& location) {
  // An unknown location returns false without connecting.
  if (!location.known()) co_return false;
  auto session = co_await connect_and_log_in(connector, settings, credential);
  if (!session) co_return std::unexpected(session.error());
  Session& s = **session;
  auto selected = co_await s.select_outcome(location.mailbox);
  if (!selected) co_return std::unexpected(Failure(selected.error()));
  // A failed SELECT or a changed UIDVALIDITY means the stored location no longer names this
  // message, so the session logs out and the call returns false.
  if (!selected->ok() ||
      read_selected(location.mailbox, *selected).uidvalidity != location.uidvalidity) {
    co_await s.log_out();
    co_return false;
  }
  // BODY.PEEK fetches the message without setting its Seen flag on the server.
  auto fetched = co_await s.uid_fetch(std::to_string(location.uid), "(UID BODY.PEEK[])");
  if (!fetched) co_return std::unexpected(Failure(fetched.error()));
  // The session logs out before the store is written, so a store error does not leave the
  // connection open.
  co_await s.log_out();
  for (const imap::Fetch& f : *fetched) {
    if (f.uid != location.uid) continue;
    for (const auto& b : f.bodies) {
      // Only the whole-message body, with an empty section and with data, is kept.
      if (!b.data || !b.section.empty()) continue;
      auto kept = store.put_raw(location.mailbox, location.uid, *b.data);
      if (!kept) co_return std::unexpected(Failure(store_problem(kept.error())));
      // Returns what put_raw reports about whether the bytes were kept.
      co_return *kept;
    }
  }
  // The server returned no whole body for that UID, so the message is taken as gone.
  co_return false;
}

asio::awaitable<std::expected<MailboxSyncReport, Failure>> sync_store_folder(
    Connector& connector, const AccountSettings& settings, const Credential& credential,
    store::MailStore& store, FolderRole role, std::int64_t now_minutes, MailboxRoleStore* roles,
    std::function<bool()> yield, SyncBounds bounds) {
  auto session = co_await connect_and_log_in(connector, settings, credential);
  if (!session) co_return std::unexpected(session.error());
  AccountMailboxes mailboxes(roles, settings, credential);
  auto report = co_await sync_mailbox(**session, mailboxes, store, role, settings.email,
                                      now_minutes, bounds, yield);
  // Logs out only after a successful pass; on failure the session is dropped without a LOGOUT.
  if (report) co_await (*session)->log_out();
  co_return report;
}

}  // namespace mail
