#include "engine/worker/mailbox_sync.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <deque>
#include <future>
#include <optional>

#include "engine/worker/selected_mailbox.h"
#include "message/reading/list_record.h"
#include "message/reading/record_builder.h"
#include "model/record/stable_id.h"
#include "net/imap/response.h"
#include "text_codec/ascii.h"

namespace mail {
namespace {

using store::FlagState;
using store::FolderState;
using store::MailStore;
using store::StoredMessage;

// The pass ends where the store refused a write: what is stored stays, and
// the report says why it ended.
MailboxSyncReport stopped(MailboxSyncReport report, store::StoreError error) {
  report.complete = false;
  report.store_error = std::move(error);
  return report;
}

bool has_flag(const std::optional<std::vector<std::string>>& flags, std::string_view flag) {
  if (!flags) return false;
  for (const auto& f : *flags)
    if (text_codec::iequals(f, flag)) return true;
  return false;
}

std::int64_t now_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t floor_minutes(std::int64_t seconds) {
  return seconds / 60 - ((seconds % 60 != 0) && (seconds < 0));
}

// The messages of one chunk's FETCH answers of the list's fields: their
// records without a body (their recipients as written), to be filled in later.
std::vector<StoredMessage> listed_messages(std::vector<imap::Fetch>& fetched, FolderRole role,
                                           const SelectedMailbox& mailbox,
                                           const std::string& account_email,
                                           std::int64_t now_minutes) {
  std::vector<StoredMessage> out;
  out.reserve(fetched.size());
  for (imap::Fetch& f : fetched) {
    if (!f.uid) continue;
    const imap::BodySection* headers = nullptr;
    for (const auto& b : f.bodies)
      if (b.data && text_codec::iequals(b.section.substr(0, 6), "HEADER")) headers = &b;
    if (headers == nullptr) continue;
    std::optional<std::int64_t> date;
    if (f.internal_date) date = floor_minutes(*f.internal_date);
    StoredMessage m;
    ListFields fields = read_list_fields(*headers->data, role, has_flag(f.flags, "\\Seen"),
                                         has_flag(f.flags, "\\Flagged"), date, now_minutes);
    m.record = std::move(fields.record);
    m.recipients_written = StoredMessage::Written{std::move(fields.to), std::move(fields.cc)};
    if (m.record.message_id) m.record.id = account_message_id(account_email, *m.record.message_id);
    m.record.location = {mailbox.name, mailbox.uidvalidity, *f.uid};
    m.body_pending = true;
    m.complete = false;
    out.push_back(std::move(m));
  }
  return out;
}

// The bodies of one chunk's FETCH answers, up to the size cap: text, HTML,
// attachments, raw bytes and the fields the whole message gives. A message
// GMime cannot read keeps its raw bytes, an empty text and the list's fields.
std::vector<StoredMessage> bodies(std::vector<imap::Fetch>& fetched, FolderRole role,
                                  const SelectedMailbox& mailbox, std::size_t body_cap) {
  std::vector<StoredMessage> out;
  out.reserve(fetched.size());
  for (imap::Fetch& f : fetched) {
    if (!f.uid) continue;
    imap::BodySection* body = nullptr;
    for (auto& b : f.bodies)
      if (b.data && b.section.empty()) body = &b;
    if (body == nullptr) continue;
    StoredMessage m;
    if (auto record = build_record(*body->data, role, false, false, std::nullopt, 0))
      m.record = std::move(*record);
    else
      m.fields_read = false;
    m.record.location = {mailbox.name, mailbox.uidvalidity, *f.uid};
    m.complete = body->data->size() < body_cap;
    m.raw = std::move(*body->data);
    out.push_back(std::move(m));
  }
  return out;
}

// A chunk of UIDs fetched by one command, and its lowest UID.
struct Chunk {
  std::string set;
  std::uint32_t lowest = 0;
};

// `uids` (highest first) in chunks of at most `size`.
std::vector<Chunk> chunks_of(const std::vector<std::uint32_t>& uids, std::size_t size) {
  size = std::max<std::size_t>(1, size);
  std::vector<Chunk> out;
  for (std::size_t at = 0; at < uids.size(); at += size) {
    std::vector<std::uint32_t> chunk(
        uids.begin() + static_cast<std::ptrdiff_t>(at),
        uids.begin() + static_cast<std::ptrdiff_t>(std::min(uids.size(), at + size)));
    std::sort(chunk.begin(), chunk.end());
    out.push_back({uid_ranges(chunk, chunk.size()).front(), chunk.front()});
  }
  return out;
}

// One chunk's write, run on the writing thread: the UIDs it stored.
using Written = std::expected<std::vector<std::uint32_t>, store::StoreError>;
using WriteJob = std::function<Written()>;

struct ChunksStored {
  std::expected<void, std::string> fetched;
  std::vector<std::uint32_t> stored;  // ascending
  std::optional<store::StoreError> store_error;
  bool yielded = false;
};

// Writes that may wait for the writing thread while the next chunk is read.
constexpr std::size_t writes_waiting = 2;

// Fetches the chunks' items, pipelined, and writes each answer as `prepare`
// makes its write (called here, in order, with the chunk's index). NB: the
// chunks are written on a thread of their own while the next ones are read
// and parsed here (the two cost about the same, but not chunk by chunk: with
// one write waiting, reading stopped for each slower write). One write at a
// time, in order; no write runs after one the store refused. Once a request
// waits no further chunk is asked for, and the answers already on the wire
// are still stored; once the store refuses a write they are read and dropped.
asio::awaitable<ChunksStored> fetch_and_store(
    Session& session, const std::vector<Chunk>& chunks, const std::string& items,
    const std::function<bool()>& yield,
    const std::function<WriteJob(std::vector<imap::Fetch>&, std::size_t)>& prepare) {
  ChunksStored out;
  std::vector<std::string> sets;
  sets.reserve(chunks.size());
  for (const Chunk& c : chunks) sets.push_back(c.set);
  std::size_t answered = 0;
  std::deque<std::shared_future<Written>> writing;  // oldest first
  const auto settle_oldest = [&] {
    const Written& written = writing.front().get();
    if (written) out.stored.insert(out.stored.end(), written->begin(), written->end());
    else if (!out.store_error) out.store_error = written.error();
    writing.pop_front();
  };
  out.fetched = co_await session.uid_fetch_while(sets, items, [&](std::vector<imap::Fetch> batch) {
    const std::size_t index = answered++;
    if (out.store_error) return false;
    WriteJob job = prepare(batch, index);
    while (writing.size() >= writes_waiting && !out.store_error) settle_oldest();
    if (out.store_error) return false;
    std::shared_future<Written> before = writing.empty() ? std::shared_future<Written>()
                                                         : writing.back();
    writing.push_back(std::async(std::launch::async, [job = std::move(job), before]() -> Written {
                        if (before.valid())
                          if (const Written& earlier = before.get(); !earlier)
                            return std::unexpected(earlier.error());
                        return job();
                      }).share());
    if (index + 1 < sets.size() && !out.yielded && yield && yield()) out.yielded = true;
    return !out.yielded;
  });
  while (!writing.empty()) settle_oldest();
  std::sort(out.stored.begin(), out.stored.end());
  co_return out;
}

std::vector<FlagState> flag_states(const std::vector<imap::Fetch>& fetched) {
  std::vector<FlagState> out;
  for (const imap::Fetch& f : fetched)
    if (f.uid && f.flags)
      out.push_back({*f.uid, has_flag(f.flags, "\\Seen"), has_flag(f.flags, "\\Flagged")});
  return out;
}

}  // namespace

std::string list_fetch_items() {
  return "(UID FLAGS INTERNALDATE BODY.PEEK[HEADER.FIELDS (" + std::string(list_header_fields) +
         ")])";
}

std::string body_fetch_items(std::size_t body_cap) {
  return "(UID BODY.PEEK[]<0." + std::to_string(body_cap) + ">)";
}

std::vector<std::uint32_t> MailboxSyncReport::stored_uids() const {
  std::vector<std::uint32_t> out;
  out.reserve(added_uids.size() + filled_uids.size());
  std::set_union(added_uids.begin(), added_uids.end(), filled_uids.begin(), filled_uids.end(),
                 std::back_inserter(out));
  return out;
}

std::string store_problem(const store::StoreError& error) {
  switch (error.kind) {
    case store::DbErrorKind::Full:
      return "The disk is full: new mail is not kept on this computer until there is room "
             "(the mail kept so far stays)";
    case store::DbErrorKind::Corrupt:
      return "The mail kept on this computer is damaged; it is made again at the next start";
    default:
      return "The mail kept on this computer could not be written: " + error.message;
  }
}

std::expected<std::vector<std::uint32_t>, std::string> parse_uid_set(std::string_view text,
                                                                     std::size_t limit) {
  std::vector<std::uint32_t> out;
  auto number = [](std::string_view t) -> std::optional<std::uint32_t> {
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || v == 0) return std::nullopt;
    return v;
  };
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const std::size_t colon = item.find(':');
    auto a = number(item.substr(0, colon));
    auto b = colon == std::string_view::npos ? a : number(item.substr(colon + 1));
    if (!a || !b) return std::unexpected("malformed UID set");
    const auto [lo, hi] = std::minmax(*a, *b);
    if (hi - lo >= limit || out.size() + (hi - lo) + 1 > limit)
      return std::unexpected("UID set too large");
    for (std::uint64_t u = lo; u <= hi; ++u) out.push_back(static_cast<std::uint32_t>(u));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::string> uid_ranges(const std::vector<std::uint32_t>& uids, std::size_t chunk) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < uids.size(); at += chunk) {
    const std::size_t end = std::min(uids.size(), at + chunk);
    std::string set;
    for (std::size_t i = at; i < end;) {
      std::size_t j = i;
      while (j + 1 < end && uids[j + 1] == uids[j] + 1) ++j;
      if (!set.empty()) set.push_back(',');
      set += std::to_string(uids[i]);
      if (j > i) set += ':' + std::to_string(uids[j]);
      i = j + 1;
    }
    out.push_back(std::move(set));
  }
  return out;
}

asio::awaitable<std::expected<MailboxSyncReport, Failure>> sync_mailbox(
    Session& session, AccountMailboxes& mailboxes, MailStore& store, FolderRole role,
    const std::string& account_email, std::int64_t now_minutes, const SyncBounds& bounds,
    const std::function<bool()>& yield) {
  MailboxSyncReport report;
  report.role = role;

  // CONDSTORE makes SELECT name HIGHESTMODSEQ; QRESYNC adds VANISHED.
  auto caps = co_await session.capabilities();
  if (!caps) co_return std::unexpected(Failure(caps.error()));
  const bool qresync = caps->contains("QRESYNC");
  const bool condstore = qresync || caps->contains("CONDSTORE");
  if (condstore && session.state() != ConnectionState::Selected) {
    auto enable = session.commands().build(
        "ENABLE", {imap::raw(qresync ? "QRESYNC" : "CONDSTORE")});
    if (!enable) co_return std::unexpected(Failure(enable.error()));
    auto enabled = co_await session.run_ok(std::move(*enable));
    if (!enabled) co_return std::unexpected(Failure(enabled.error()));
  }

  auto selected = co_await select_role_mailbox(session, mailboxes, role);
  if (!selected) co_return std::unexpected(selected.error());
  if (!*selected) {
    report.complete = true;
    co_return report;
  }
  const SelectedMailbox& sel = **selected;
  report.mailbox = sel.name;

  auto known = store.folder(sel.name);
  if (!known) co_return stopped(std::move(report), known.error());
  FolderState state = known->value_or(FolderState{sel.name, role});
  state.role = role;
  if (known->has_value() && state.uidvalidity != sel.uidvalidity) {
    // NB: every UID the store holds now names nothing; start over.
    auto ids = store.ids(sel.name);
    if (!ids) co_return stopped(std::move(report), ids.error());
    report.removed = std::move(*ids);
    report.uidvalidity_changed = true;
    state = FolderState{sel.name, role};
    state.uidvalidity = sel.uidvalidity;
    if (auto reset = store.reset_folder(state); !reset)
      co_return stopped(std::move(report), reset.error());
  }
  state.uidvalidity = sel.uidvalidity;
  state.uidnext = sel.uidnext;

  auto stored = store.uids(sel.name);
  if (!stored) co_return stopped(std::move(report), stored.error());

  // The server's UIDs now.
  auto on_server = co_await session.uid_search(session.commands().uid_search("ALL"));
  if (!on_server) co_return std::unexpected(Failure(on_server.error()));
  std::sort(on_server->begin(), on_server->end());
  on_server->erase(std::unique(on_server->begin(), on_server->end()), on_server->end());

  // Flags and expunges of what is stored.
  std::vector<std::uint32_t> gone;
  std::vector<FlagState> flags;
  bool gone_known = false;
  if (!stored->empty()) {
    const std::string known_range = "1:" + std::to_string(stored->back());
    if (sel.highest_modseq != 0 && state.highest_modseq != 0) {
      if (sel.highest_modseq != state.highest_modseq) {
        std::string items = "(UID FLAGS) (CHANGEDSINCE " + std::to_string(state.highest_modseq);
        items += qresync ? " VANISHED)" : ")";
        auto out = co_await session.run_ok(session.commands().uid_fetch(known_range, items));
        if (!out) co_return std::unexpected(Failure(out.error()));
        std::vector<imap::Fetch> fetched;
        for (auto& r : out->untagged) {
          if (auto* f = std::get_if<imap::Fetch>(&r)) {
            fetched.push_back(std::move(*f));
          } else if (auto* o = std::get_if<imap::Other>(&r);
                     o && text_codec::iequals(o->name, "VANISHED")) {
            std::string_view set = o->text;
            if (set.starts_with("(EARLIER)")) set.remove_prefix(9);
            while (!set.empty() && set.front() == ' ') set.remove_prefix(1);
            auto uids = parse_uid_set(set);
            if (!uids) co_return std::unexpected(Failure("VANISHED: " + uids.error()));
            gone.insert(gone.end(), uids->begin(), uids->end());
          }
        }
        flags = flag_states(fetched);
      }
      gone_known = qresync;
    } else {
      for (const std::string& set : uid_ranges(*stored, bounds.flag_chunk)) {
        auto fetched = co_await session.uid_fetch(set, "(UID FLAGS)");
        if (!fetched) co_return std::unexpected(Failure(fetched.error()));
        auto chunk = flag_states(*fetched);
        flags.insert(flags.end(), chunk.begin(), chunk.end());
      }
    }
    if (!gone_known) {
      std::set_difference(stored->begin(), stored->end(), on_server->begin(), on_server->end(),
                          std::back_inserter(gone));
    }
  }
  if (!gone.empty()) {
    auto removed = store.remove(sel.name, gone);
    if (!removed) co_return stopped(std::move(report), removed.error());
    report.removed.insert(report.removed.end(), removed->begin(), removed->end());
  }
  if (!flags.empty()) {
    auto changed = store.set_flags(sel.name, flags);
    if (!changed) co_return stopped(std::move(report), changed.error());
    auto records = store.records(sel.name, *changed);
    if (!records) co_return stopped(std::move(report), records.error());
    report.flags_changed = std::move(*records);
  }
  // NB: the mailbox's HIGHESTMODSEQ is kept only with what it covers stored.
  state.highest_modseq = sel.highest_modseq;
  if (auto put = store.put_folder(state); !put) co_return stopped(std::move(report), put.error());

  // Messages not stored yet, highest UID first, a chunk at a time: their
  // list fields only (the list shows them at once), each chunk written in
  // its own transaction.
  auto left = store.uids(sel.name);
  if (!left) co_return stopped(std::move(report), left.error());
  std::vector<std::uint32_t> missing;
  std::set_difference(on_server->begin(), on_server->end(), left->begin(), left->end(),
                      std::back_inserter(missing));
  std::reverse(missing.begin(), missing.end());
  if (!missing.empty()) {
    if (yield && yield()) co_return report;
    const std::vector<Chunk> chunks = chunks_of(missing, bounds.list_chunk);
    const std::string items = list_fetch_items();
    auto listed = co_await fetch_and_store(
        session, chunks, items, yield,
        [&](std::vector<imap::Fetch>& batch, std::size_t index) -> WriteJob {
          auto messages = listed_messages(batch, role, sel, account_email, now_minutes);
          const bool last = index + 1 == chunks.size();
          // NB: the server may answer pipelined fetches side by side, so this
          // answer can hold messages of the next chunks too; the state claims
          // only the chunks whose answers are complete.
          state.synced_down_to = last ? 1 : chunks[index].lowest;
          if (last) state.last_sync = now_seconds();
          return [&store, chunk = std::move(messages),
                  at = state]() -> std::expected<std::vector<std::uint32_t>, store::StoreError> {
            if (auto put = store.put_messages(chunk, at); !put) return std::unexpected(put.error());
            std::vector<std::uint32_t> uids;
            for (const StoredMessage& m : chunk) uids.push_back(m.record.location.uid);
            return uids;
          };
        });
    report.added = listed.stored.size();
    report.added_uids = std::move(listed.stored);
    if (!listed.fetched) co_return std::unexpected(Failure(listed.fetched.error()));
    if (listed.store_error) co_return stopped(std::move(report), *listed.store_error);
    if (listed.yielded) co_return report;
  }
  state.synced_down_to = 1;
  state.last_sync = now_seconds();
  if (auto put = store.put_folder(state); !put) co_return stopped(std::move(report), put.error());

  // Then the bodies of the messages stored with their list fields only
  // (by this pass or one that was stopped), highest UID first, up to the
  // size cap: their text, preview, attachments and search entry.
  if (bounds.fetch_bodies) {
    auto pending = store.pending_bodies(sel.name);
    if (!pending) co_return stopped(std::move(report), pending.error());
    if (!pending->empty()) {
      const std::vector<Chunk> chunks = chunks_of(*pending, bounds.body_chunk);
      const std::string items = body_fetch_items(bounds.body_cap);
      // NB: no yield before the first chunk: the Inbox watch stores what
      // arrived in one chunk and fills its bodies in with the next.
      auto filled = co_await fetch_and_store(
          session, chunks, items, yield,
          [&](std::vector<imap::Fetch>& batch, std::size_t) -> WriteJob {
            auto messages = bodies(batch, role, sel, bounds.body_cap);
            return [&store, mailbox = sel.name, chunk = std::move(messages)] {
              return store.fill_bodies(mailbox, chunk);
            };
          });
      report.filled_uids = std::move(filled.stored);
      if (!filled.fetched) co_return std::unexpected(Failure(filled.fetched.error()));
      if (filled.store_error) co_return stopped(std::move(report), *filled.store_error);
      if (filled.yielded) co_return report;
    }
  }
  report.complete = true;
  co_return report;
}

}  // namespace mail
