// The account's stored mail in the window: shown at start, kept in step with
// what the background sync found on the server.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "engine/store/store_path.h"
#include "text_codec/ascii.h"
#include "engine/worker/imap_ops.h"
#include "engine/worker/stored_mail.h"
#include "model/document/replicated.h"
#include "model/record/list_only.h"
#include "ui/shell/mail_app.h"
#include "zarn_ui/frame_waker.h"

namespace mail {

void MailApp::load_stored_mail(const std::string& email) {
  // NB: only a real start has a store; preview scenes and tests keep their
  // own folder and show only what they were given.
  const auto& folder = stored_->folder();
  if (!folder) return;
  // NB: the newest of each folder now, for the first frame; every other
  // stored message is read meanwhile on another thread.
  for (EngineResult& result : stored_mail(*folder, email, fetch_batch)) {
    if (const auto* stored = std::get_if<EngineResult::Stored>(&result.value)) arrivals_.opened(*stored);
    apply_result(std::move(result));
  }
  // NB: the next frame starts that read, so that it does not compete with
  // this one for the processor.
  stored_rest_email_ = email;
  wake_at_ = zarn_ui::Clock::now();
  // Changes kept from an earlier run: a start that cannot reach the server says so.
  waiting_changes_[email] = stored_->pending_count(email);
}

void MailApp::take_stored_rest() {
  if (stored_rest_email_) {
    // The reading thread wakes the window whenever a chunk can be taken.
    stored_rest_.start(*stored_->folder(), std::move(*stored_rest_email_), [waker = waker_] {
      if (waker) waker->request_frame();
    });
    stored_rest_email_.reset();
  }
  std::vector<EngineResult> chunks = stored_rest_.take();
  if (!chunks.empty()) {
    // Room for the whole rest at once: growing the list chunk by chunk would
    // hold it twice while it moves.
    std::size_t coming = stored_rest_.to_come();
    const std::string* email = nullptr;
    for (const EngineResult& result : chunks)
      if (const auto* stored = std::get_if<EngineResult::Stored>(&result.value)) {
        coming += stored->messages.size();
        email = &stored->email;
      }
    if (email != nullptr)
      if (MailDocument* document = view_->borrow()->document_of(*email))
        document->reserve_more(coming);
  }
  for (EngineResult& result : chunks) {
    auto* stored = std::get_if<EngineResult::Stored>(&result.value);
    if (stored == nullptr) continue;
    {
      const MailDocument* shown = view_->borrow()->document_of(stored->email);
      if (shown == nullptr) continue;
      std::erase_if(stored->messages,
                    [&](const MessageRecord& m) { return shown->get(m.id) != nullptr; });
    }
    apply_stored(std::move(*stored));
  }
  if (stored_rest_.take_end()) {
    stored_listed_revision_ = view_->peek().document.revision();
#ifdef __GLIBC__
    // NB: the chunks came and went in pieces the heap keeps for reuse; what
    // the list does not hold now goes back to the system once.
    malloc_trim(0);
#endif
  }
}

void MailApp::trace_stored_listed() {
  if (!stored_listed_revision_) return;
  const auto indexed = catalog_->indexed_revision();
  if (!indexed || *indexed < *stored_listed_revision_) return;
  stored_listed_revision_.reset();
  if (std::getenv("ZARN_MAIL_TRACE_LISTED") == nullptr) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::fprintf(stderr, "stored-listed-realtime-ns %lld\n",
               static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
}

void MailApp::search_store() {
  if (!store_search_) return;
  const MailAccount* account = view_->peek().accounts.active_account();
  const std::string email = account != nullptr ? account->settings.email : std::string();
  std::string query(text_codec::trim(view_->peek().query));
  // The answer to the query still typed: hits the document lacks join it.
  if (auto hits = store_search_->take(); hits && hits->email == email && hits->query == query) {
    std::vector<Uuid> ids;
    for (MessageRecord& record : hits->records) {
      ids.push_back(record.id);
      // NB: a message already shown keeps the state the window has.
      if (view_->peek().document.get(record.id) == nullptr) merge_record(email, std::move(record));
    }
    view_->borrow()->set_stored_hits(std::move(query), std::move(ids));
    return;
  }
  if (query == store_asked_query_ && email == store_asked_email_) return;
  store_asked_query_ = query;
  store_asked_email_ = email;
  // Until the store answers, the list shows what the document holds.
  if (query.empty() || email.empty()) {
    if (!view_->peek().stored_hits_query().empty()) view_->borrow()->set_stored_hits("", {});
    return;
  }
  store_search_->ask(email, std::move(query));
}

void MailApp::apply_stored(EngineResult::Stored stored) {
  if (stored.last_sync > 0) {
    auto& last = last_synced_[stored.email];
    last = std::max(last, stored.last_sync);
  }
  // NB: with a store, what a sync found joins the list without its body,
  // which is read from the store when the message is opened.
  const bool listed = stored_->folder().has_value();
  if (MailDocument* document = view_->borrow()->document_of(stored.email))
    document->reserve_more(stored.messages.size());
  for (auto& record : stored.messages)
    merge_record(stored.email, listed ? list_only(std::move(record)) : std::move(record), listed);
  if (stored.problem) {
    auto v = view_->borrow();
    v->status = *stored.problem;
    v->changed = true;
  }
  // NB: a flag the user changed and whose request is still on its way is
  // not overwritten by what the server said before it arrived.
  bool flags_waiting = false;
  for (const auto& [id, kind] : link_.in_flight())
    if (kind == RequestKind::SyncFlags) flags_waiting = true;
  auto v = view_->borrow();
  MailDocument* document = v->document_of(stored.email);
  if (document == nullptr) return;
  if (!flags_waiting) {
    for (const MessageRecord& changed : stored.changed) {
      const MessageRecord* shown = document->get(changed.id);
      if (shown == nullptr) continue;
      // The server's flags win: the replicated document takes them too, or
      // its older value would be laid over the record again.
      if (replicated_ != nullptr) {
        const std::string key = changed.id.to_string();
        put_read(*replicated_, key, changed.read);
        put_starred(*replicated_, key, changed.starred);
      }
      MessageRecord updated = *shown;
      updated.read = changed.read;
      updated.starred = changed.starred;
      document->upsert(std::move(updated));
    }
  }
  for (const Uuid& id : stored.removed) {
    const MessageRecord* shown = document->get(id);
    // Only a message shown where the server had it: one moved here since
    // is in another folder now.
    if (shown != nullptr && shown->folder == stored.folder && shown->location.known())
      document->remove(id);
  }
  v->changed = true;
}

const MessageRecord* MailApp::message_with_body(const Uuid& id) {
  std::string email;
  {
    const MailView& view = view_->peek();
    const MessageRecord* shown = view.document.get(id);
    const MailAccount* account = view.accounts.active_account();
    // NB: a body held in part is read again: the sync may have stored more
    // of it (a message opened before its body came shows it once it has).
    if (shown == nullptr || (shown->body_held && !bodies_cut_.contains(id)) || account == nullptr)
      return shown;
    email = account->settings.email;
  }
  std::optional<MessageRecord> full = stored_->message(email, id);
  auto v = view_->borrow();
  const MessageRecord* shown = v->document.get(id);
  if (shown == nullptr) return nullptr;
  if (!full || !full->body_held) {
    if (bodies_missing_.insert(id).second) {
      v->status = "Could not read this message from the mail store; refresh the folder to fetch it";
      v->changed = true;
    }
    return shown;
  }
  const bool cut = full->location.known() && stored_->needs_whole(email, id);
  if (shown->body_held && cut && full->text == shown->text && full->html == shown->html &&
      full->attachments.size() == shown->attachments.size())
    return shown;  // nothing more stored yet
  if (cut) bodies_cut_.insert(id);
  else bodies_cut_.erase(id);
  MessageRecord updated = *shown;
  take_body(updated, std::move(*full));
  v->document.upsert(std::move(updated));
  v->changed = true;
  return v->document.get(id);
}

void MailApp::fetch_whole(const std::string& email, const MessageRecord& message) {
  for (const auto& [request, wanted] : fetching_whole_)
    if (wanted.second == message.id) return;  // already asked
  const MailAccount* account = find_account_by_address(view_->peek().accounts, email);
  if (account == nullptr || !message.location.known() || !link_.available()) return;
  auto id = send_request(
      EngineRequest::FetchWhole{account->settings, message.location, new_request_id()});
  if (!id) return;
  fetching_whole_[*id] = {email, message.id};
  auto v = view_->borrow();
  v->status = std::string(fetching_whole_text);
  v->changed = true;
}

void MailApp::whole_fetched(const RequestId& request) {
  const auto asked = fetching_whole_.find(request);
  if (asked == fetching_whole_.end()) return;
  const auto [email, id] = asked->second;
  fetching_whole_.erase(asked);
  std::optional<MessageRecord> full = stored_->message(email, id);
  auto v = view_->borrow();
  MailDocument* document = v->document_of(email);
  const MessageRecord* shown = document != nullptr ? document->get(id) : nullptr;
  if (shown == nullptr || !full || !full->body_held) return;
  bodies_cut_.erase(id);
  MessageRecord updated = *shown;
  take_body(updated, std::move(*full));
  document->upsert(std::move(updated));
  if (v->status == fetching_whole_text) v->status.reset();
  v->changed = true;
}

void MailApp::hold_open_bodies() {
  std::vector<Uuid> wanted;
  std::string email;
  bool newly_opened = false;
  {
    const MailView& view = view_->peek();
    if (!view.selected) return;
    const std::pair<Uuid, std::uint64_t> seen{*view.selected, view.document.revision()};
    if (bodies_checked_ == seen) return;
    newly_opened = !bodies_checked_ || bodies_checked_->first != *view.selected;
    bodies_checked_ = seen;
    for (const MessageRecord* m : view.open_messages())
      if (!m->body_held || bodies_cut_.contains(m->id)) wanted.push_back(m->id);
    if (const MailAccount* account = view.accounts.active_account())
      email = account->settings.email;
  }
  for (const Uuid& id : wanted) {
    const MessageRecord* held = message_with_body(id);
    // NB: a fetch that failed is tried again when the message is opened
    // again, not at every change of the mail while it stays open.
    if (held != nullptr && newly_opened && bodies_cut_.contains(id)) fetch_whole(email, *held);
  }
}

std::string MailApp::with_last_sync(const std::string& email, ConnectionErrorKind kind,
                                    std::string text) const {
  switch (kind) {
    case ConnectionErrorKind::HostLookup:
    case ConnectionErrorKind::Refused:
    case ConnectionErrorKind::Unreachable:
    case ConnectionErrorKind::ConnectFailed:
    case ConnectionErrorKind::TimedOut:
    case ConnectionErrorKind::ServerUnavailable:
      break;
    default:
      return text;
  }
  auto last = last_synced_.find(email);
  if (last == last_synced_.end()) return text;
  const std::time_t when = last->second;
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &local);
  return text + " (offline; mail last synced " + stamp + ")";
}

void MailApp::apply_pending(const EngineResult::Pending& pending) {
  std::int64_t& waiting = waiting_changes_[pending.email];
  const std::int64_t before = waiting;
  waiting = pending.waiting;
  auto v = view_->borrow();
  if (!pending.dropped.empty()) {
    std::string text = "Could not make a change on the server: " + pending.dropped.front();
    if (pending.dropped.size() > 1)
      text += " (and " + std::to_string(pending.dropped.size() - 1) + " more)";
    v->status = std::move(text);
    v->changed = true;
  } else if (before > 0 && waiting == 0 && pending.confirmed > 0) {
    v->status = "Changes made offline reached the server";
    v->changed = true;
  }
}

std::string MailApp::with_waiting_changes(const std::string& email, std::string text) const {
  auto waiting = waiting_changes_.find(email);
  if (waiting == waiting_changes_.end() || waiting->second <= 0) return text;
  const std::int64_t n = waiting->second;
  return text + "; " + std::to_string(n) + (n == 1 ? " change waits" : " changes wait") +
         " to be sent";
}

}  // namespace mail
