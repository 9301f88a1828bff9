/*
 * Fetches the newest messages of one folder role over IMAP and turns them into message records.
 * fetch_folder_messages logs in, selects the mailbox AccountMailboxes maps the role to, searches
 * UIDs with the role's criteria, keeps the fetch_batch highest distinct UIDs, fetches them in sets
 * of body_batch and builds a record from each response that carries a body. fetch_folder is the
 * same without raw sources. list_folders uses the same log-in to list folder names and, given a
 * role store, to learn where each role lives.
 */
#include <algorithm>
#include <chrono>

#include "engine/worker/imap_ops.h"
#include "engine/worker/mailbox_roles.h"
#include "engine/worker/selected_mailbox.h"
#include "message/reading/record_builder.h"
#include "model/record/stable_id.h"
#include "text_codec/ascii.h"

namespace mail {

MailboxQuery mailbox_query(FolderRole role) {
  switch (role) {
    case FolderRole::Inbox:
      return {"INBOX", "ALL"};
    // Starred is INBOX narrowed to FLAGGED messages; every other role searches ALL.
    case FolderRole::Starred:
      return {"INBOX", "FLAGGED"};
    case FolderRole::Sent:
      return {"Sent", "ALL"};
    case FolderRole::Drafts:
      return {"Drafts", "ALL"};
    case FolderRole::Archive:
      return {"Archive", "ALL"};
    case FolderRole::Trash:
      return {"Trash", "ALL"};
    case FolderRole::Junk:
      return {"Junk", "ALL"};
  }
  // Reached only with a value outside the enumerators, such as one cast from an integer.
  return {"INBOX", "ALL"};
}

std::vector<std::uint32_t> newest_uids(std::vector<std::uint32_t> uids) {
  // NB: a large mailbox answers with millions of UIDs; only the highest few
  // are sorted. The k largest hold the 50 highest distinct values unless
  // duplicates crowd them out, in which case k grows.
  for (std::size_t k = fetch_batch;; k *= 2) {
    // Once k reaches the size, the whole vector is sorted and whatever distinct UIDs exist are
    // returned, which ends the loop.
    const bool all = k >= uids.size();
    const auto end = all ? uids.end() : uids.begin() + static_cast<std::ptrdiff_t>(k);
    // nth_element with greater<> moves the k largest values in front of end, in no particular
    // order.
    if (!all) std::nth_element(uids.begin(), end, uids.end(), std::greater<>());
    std::vector<std::uint32_t> top(uids.begin(), end);
    std::sort(top.begin(), top.end(), std::greater<>());
    // If duplicates leave fewer than fetch_batch distinct values, k doubles and the partition is
    // redone: with uids {9,9,8} and a batch of 2, k=2 yields {9}, then k=4 takes all and returns
    // {9,8}.
    top.erase(std::unique(top.begin(), top.end()), top.end());
    if (all || top.size() >= fetch_batch) {
      if (top.size() > fetch_batch) top.resize(fetch_batch);
      return top;
    }
  }
}

// Joins UIDs as an IMAP set without forming ranges: {7,3,5} gives "7,3,5", and an empty span gives
// an empty string.
std::string uid_set(std::span<const std::uint32_t> uids) {
  std::string out;
  for (std::uint32_t uid : uids) {
    if (!out.empty()) out.push_back(',');
    out += std::to_string(uid);
  }
  return out;
}

std::int64_t current_minute() {
  using namespace std::chrono;
  // Whole minutes since the Unix epoch on the system clock.
  return duration_cast<minutes>(system_clock::now().time_since_epoch()).count();
}

namespace {

// Flags compare case-insensitively; absent flags count as not set.
bool has_flag(const std::optional<std::vector<std::string>>& flags, std::string_view flag) {
  if (!flags) return false;
  for (const auto& f : *flags)
    if (text_codec::iequals(f, flag)) return true;
  return false;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // Rounds toward negative infinity: floor_div(-61, 60) is -2 where plain division gives -1, so
  // times before the epoch fall in the right minute.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The records of one batch of FETCH responses, in the order the server sent
// them, with the ids of the account they were fetched for; responses without
// a body and unreadable messages are skipped.
void add_records(std::vector<imap::Fetch>& fetched, FolderRole role, std::int64_t now_minutes,
                 std::string_view account_email, const SelectedMailbox& mailbox,
                 std::vector<MessageRecord>& records, std::vector<std::string>* raw) {
  for (imap::Fetch& f : fetched) {
    imap::BodySection* body = nullptr;
    // Only the first body section that carries data is used.
    for (auto& b : f.bodies)
      if (b.data) {
        body = &b;
        break;
      }
    if (body == nullptr) continue;  // a flags-only update, or NIL
    std::optional<std::int64_t> date;
    if (f.internal_date) date = floor_div(*f.internal_date, 60);
    auto record = build_record(*body->data, role, has_flag(f.flags, "\\Seen"),
                               has_flag(f.flags, "\\Flagged"), date, now_minutes);
    if (!record) continue;  // an unreadable message is skipped
    // The source is moved out only after the record was built from it, then cleared so the batch
    // stops holding it.
    if (raw != nullptr) raw->push_back(std::move(*body->data));
    body->data.reset();  // free the source early
    // With a Message-ID the record's id is replaced by one derived from the account address and
    // that Message-ID.
    if (record->message_id) record->id = account_message_id(account_email, *record->message_id);
    // A response without a UID leaves the record without a location.
    if (f.uid) record->location = {mailbox.name, mailbox.uidvalidity, *f.uid};
    records.push_back(std::move(*record));
  }
}

}  // namespace

asio::awaitable<std::expected<std::vector<std::string>, Failure>> list_folders(
    Connector& connector, const AccountSettings& settings, const Credential& credential,
    MailboxRoleStore* roles) {
  auto session = co_await connect_and_log_in(connector, settings, credential);
  if (!session) co_return std::unexpected(session.error());
  std::vector<std::string> names;
  // With no role store the folders are only listed, with LIST "" "*".
  if (roles != nullptr) {
    // NB: the same LIST names the folders and teaches where each role lives.
    AccountMailboxes mailboxes(roles, settings, credential);
    if (auto learnt = co_await mailboxes.learn(**session, &names); !learnt)
      co_return std::unexpected(learnt.error());
  } else {
    auto listed = co_await (*session)->list("", "*");
    if (!listed) co_return std::unexpected(listed.error());
    names = std::move(*listed);
  }
  co_await (*session)->log_out();
  co_return names;
}

asio::awaitable<std::expected<std::vector<MessageRecord>, Failure>> fetch_folder(
    Connector& connector, const AccountSettings& settings, const Credential& credential,
    FolderRole role, std::int64_t now_minutes, MailboxRoleStore* roles) {
  auto fetched = co_await fetch_folder_messages(connector, settings, credential, role, now_minutes,
                                                roles, false);
  if (!fetched) co_return std::unexpected(fetched.error());
  co_return std::move(fetched->records);
}

asio::awaitable<std::expected<FetchedFolder, Failure>> fetch_folder_messages(
    Connector& connector, const AccountSettings& settings, const Credential& credential,
    FolderRole role, std::int64_t now_minutes, MailboxRoleStore* roles, bool keep_raw) {
  FetchedFolder out;
  const MailboxQuery query = mailbox_query(role);
  auto opened = co_await connect_and_log_in(connector, settings, credential);
  if (!opened) co_return std::unexpected(opened.error());
  Session& session = **opened;
  AccountMailboxes mailboxes(roles, settings, credential);
  auto selected = co_await select_role_mailbox(session, mailboxes, role);
  if (!selected) co_return std::unexpected(selected.error());
  if (!*selected) {  // NB: a role without a mailbox on the server has no mail yet
    co_await session.log_out();
    co_return out;
  }
  out.mailbox = (*selected)->name;
  out.uidvalidity = (*selected)->uidvalidity;
  // The search uses only the role's criteria, against whatever mailbox was selected for the role
  // above.
  auto uids = co_await session.uid_search(session.commands().uid_search(query.criteria));
  if (!uids) co_return std::unexpected(uids.error());
  if (uids->empty()) {
    co_await session.log_out();
    co_return out;
  }
  // newest is ordered highest UID first, so the sets below ask for the newest mail first.
  const std::vector<std::uint32_t> newest = newest_uids(std::move(*uids));
  out.records.reserve(newest.size());
  const std::span<const std::uint32_t> all(newest);
  std::vector<std::string> sets;
  // Each set holds at most body_batch UIDs: with 120 UIDs and a batch of 50 the sets hold 50, 50
  // and 20.
  for (std::size_t i = 0; i < all.size(); i += body_batch)
    sets.push_back(uid_set(all.subspan(i, std::min(body_batch, all.size() - i))));
  auto fetched =
      co_await session.uid_fetch_each(sets, fetch_items, [&](std::vector<imap::Fetch> batch) {
        add_records(batch, role, now_minutes, settings.email, **selected, out.records,
                    keep_raw ? &out.raw : nullptr);
      });
  // A failed fetch discards the records gathered from earlier batches.
  if (!fetched) co_return std::unexpected(fetched.error());
  co_await session.log_out();
  co_return out;
}

}  // namespace mail
