// MailApp's per-frame work: engine results, the status line's lifetime, the
// local changes laid over the mail, start-up, the automatic refresh, the
// selected account's save and the wake-up schedule.

#include <chrono>
#include <type_traits>

#include "log/log.h"
#include "model/document/replicated.h"
#include "model/record/list_only.h"
#include "model/record/stable_id.h"
#include "net/tls/tls.h"
#include "suite/resources/mail_registry.h"
#include "ui/composer/draft_records.h"
#include "ui/shell/mail_app.h"
#include "ui/shell/status_line.h"
#include "zarn_ui/frame_waker.h"
#include "zarn_ui/image_store.h"

namespace mail {

namespace {

constexpr auto kStatusLifetime = std::chrono::milliseconds(3500);
constexpr auto kBusyWakeUp = std::chrono::milliseconds(16);
constexpr std::int64_t kAutoRefreshMinutes = 5;

// NB: the status follows what failed, never the words of the message: a
// refused log-in or a missing credential needs the user to sign in; so does
// any failure of a sign-in itself (operation "oauth").
bool needs_authentication(const EngineResult::Failed& failed) {
  return needs_sign_in(failed.error) || failed.kind == RequestKind::OAuthSignIn ||
         failed.operation == "oauth";
}

}  // namespace

const Uuid& local_draft_id() {
  static const Uuid id = stable_message_id("zarn-mail-local-draft@so.zarn.mail");
  return id;
}

void MailApp::sync(zarn_ui::SyncContext& ctx) {
  take_host(ctx);
  // A notice of new mail the user activated: its message, in its account.
  open_activated_notices();
  // The selected account's own mail is in view, however it was selected.
  if (view_->borrow()->settle_account()) relayout_ = true;
  // Changes recorded between frames reach the replicated document before
  // it is laid over the mail again.
  dispatch_actions();
  process_intents();

  // 1. A requested setup sheet.
  wake_at_.reset();
  if (setup_request_) {
    setup_request_ = false;
    open_setup_sheet();
  }
  // 2. Engine results (and what they recorded, before the overlay below).
  drain_engine();
  dispatch_actions();
  tell_of_arrivals(ctx.window_active);
  // 3–4. Verification and provider discovery, for the setup sheet.
  setup_->sync(ctx);
  setup_->poll_setup_work();
  // 5. The attachment pickers.
  poll_pickers();
  // 6. The status line's lifetime.
  clear_expired_status(ctx.now);
  // 7. The search over the store, the local changes over the mail, and the
  // start-up connect.
  search_store();
  take_stored_rest();
  reconcile_documents();
  hold_open_bodies();
  run_startup();
  // 8. The automatic refresh.
  auto_refresh();
  // 9. The selected account.
  save_account_selection();
  // 10. The suite's search catalogue.
  refresh_catalog();
  trace_stored_listed();
  // 11. The shell.
  shell_->sync(ctx);
  schedule_wake_up(ctx.now);
}

void MailApp::refresh_catalog() {
  std::optional<std::string> failure = catalog_->refresh_catalog(view_->peek().document);
  // A failing build is told once, however often it is retried.
  if (failure && failure != catalog_failure_) {
    auto v = view_->borrow();
    v->status = *failure;
    v->changed = true;
  }
  catalog_failure_ = std::move(failure);
}

void MailApp::take_host(zarn_ui::SyncContext& ctx) {
  if (ctx.document != nullptr) replicated_ = ctx.document;
  if (ctx.actions != nullptr) actions_ = ctx.actions;
  if (ctx.action_record) view_->borrow()->action_host = ctx.action_record;
  if (waker_attached_ || !ctx.waker) return;
  waker_attached_ = true;
  waker_ = ctx.waker;
  link_.set_result_notify([waker = ctx.waker] { waker->request_frame(); });
  if (store_search_) store_search_->set_notify([waker = ctx.waker] { waker->request_frame(); });
  // A finished catalogue build is looked at (and a failure told) next frame.
  catalog_->set_build_notify([waker = ctx.waker] { waker->request_frame(); });
  if (avatars_) start_avatar_store(ctx.waker);
}

void MailApp::start_avatar_store(const std::shared_ptr<zarn_ui::FrameWaker>& waker) {
  zarn_ui::ImageDecoder decoder = zarn_ui::installed_image_decoder();
  if (!decoder) return;  // no host to decode with: initials only
  zarn_ui::ImageStoreOptions options;
  // Avatars come over HTTPS; the pictures of a message may come over plain
  // HTTP, fetched only once the person allowed remote content (the page's
  // policy decides that).
  options.allow_http = true;
  // The same trust as the mail connections: the built-in roots and the
  // user's extra authority.
  if (auto pem = tls::trusted_pem()) {
    options.trusted_pem = std::move(*pem);
  } else {
    zlog::warn(zlog::app, "mail: avatar pictures use the built-in roots only",
               {{"error", pem.error()}});
    options.trusted_pem = tls::web_roots_pem();
  }
  view_->borrow()->images = std::make_shared<zarn_ui::ImageStore>(
      std::move(decoder), [waker] { waker->request_frame(); }, std::move(options));
}

void MailApp::dispatch_actions() {
  std::vector<MailAction> actions = view_->borrow()->take_actions();
  if (replicated_ == nullptr) return;
  const auto record = view_->peek().action_host;
  for (const MailAction& action : actions) {
    record_server_state(action);
    // A refusal is logged there; the local change stays.
    (void)dispatch_mail_action(*actions_, record, *replicated_, action);
  }
}

void MailApp::record_server_state(const MailAction& action) {
  const MailDocument& document = view_->peek().document;
  std::visit(
      [&](const auto& a) {
        if constexpr (requires { a.ids; }) {
          for (const std::string& key : a.ids) {
            const auto id = Uuid::parse(key);
            const MessageRecord* shown = id ? document.get(*id) : nullptr;
            // NB: the document already shows the change itself, which the
            // action then records over this.
            if (shown != nullptr && !is_present(*replicated_, key))
              apply_server_defaults(*replicated_, *shown);
          }
        }
      },
      action.value);
}

// --- engine ---

std::optional<RequestId> MailApp::send_request(EngineRequest request) {
  auto sent = link_.send(std::move(request));
  if (!sent) return not_sent(sent.error());
  return *sent;
}

std::nullopt_t MailApp::not_sent(EngineLink::Refusal refusal) {
  if (refusal == EngineLink::Refusal::WorkerGone) {
    auto v = view_->borrow();
    v->status = "Mail worker is unavailable";
    v->changed = true;
    relayout_ = true;
  }
  return std::nullopt;
}

std::optional<RequestId> MailApp::refresh_current() {
  std::optional<EngineRequest::Refresh> refresh;
  {
    const MailView& v = view_->peek();
    const MailAccount* account = v.accounts.active_account();
    if (account == nullptr || !link_.available()) return std::nullopt;
    refresh.emplace();
    refresh->account = account->settings;
    refresh->id = new_request_id();
    refresh->folder = v.folder;
  }
  const std::string email = refresh->account.email;
  auto id = send_request(std::move(*refresh));
  if (!id) return std::nullopt;
  report(email, SyncStatus::Started);
  link_.refreshed_at(link_.now_minute());
  {
    auto v = view_->borrow();
    v->status = "Syncing…";
    v->changed = true;
  }
  relayout_ = true;
  return id;
}

std::optional<RequestId> MailApp::begin_send(EngineRequest::Send request, MessageRecord sent_copy,
                                             std::optional<Uuid> draft) {
  auto sent = link_.begin_send(std::move(request), std::move(sent_copy), draft);
  if (!sent) return not_sent(sent.error());
  return *sent;
}

void MailApp::drain_engine() {
  std::vector<EngineResult> results = link_.drain();
  if (results.empty()) return;
  for (auto& result : results) {
    if (const auto* stored = std::get_if<EngineResult::Stored>(&result.value)) {
      arrivals_.consider(*stored, [this, &email = stored->email](const Uuid& id) {
        // NB: an account that is gone has nothing to tell of.
        const MailDocument* document = view_->borrow()->document_of(email);
        return document == nullptr || document->get(id) != nullptr;
      });
    }
    apply_result(std::move(result));
  }
  view_->borrow()->changed = true;
}

void MailApp::apply_result(EngineResult result) {
  if (auto* stored = std::get_if<EngineResult::Stored>(&result.value)) {
    // NB: the store's results answer no request of the shell.
    apply_stored(std::move(*stored));
    return;
  }
  if (auto* stopped = std::get_if<EngineResult::WatchStopped>(&result.value)) {
    // The Inbox watch met a refused sign-in: told as a refresh's failure is.
    const std::string text =
        std::string(live_operation(RequestKind::Refresh)) + ": " + stopped->message;
    view_->borrow()->status = with_last_sync(stopped->email, stopped->error, text);
    report(stopped->email, needs_sign_in(stopped->error) ? SyncStatus::NeedsAuthentication
                                                         : SyncStatus::Failed);
    return;
  }
  if (auto* pending = std::get_if<EngineResult::Pending>(&result.value)) {
    apply_pending(*pending);
    return;
  }
  const RequestId id = result.id();
  if (!link_.expects(result)) {
    zlog::warn(zlog::app, "mail: ignoring unmatched or wrong-kind engine event",
               {{"result", std::string(result_name(result))}});
    return;
  }
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, EngineResult::Connected>) {
          view_->borrow()->status = "Connected " + r.email;
          report(r.email, SyncStatus::Started);
        } else if constexpr (std::is_same_v<R, EngineResult::FoldersListed>) {
          zlog::info(zlog::app, "mail: server folders listed");
        } else if constexpr (std::is_same_v<R, EngineResult::Refreshed>) {
          const std::size_t n = r.messages.size();
          // Into the mail of the account they were fetched for, in view or not.
          for (auto& record : r.messages) merge_record(r.email, std::move(record));
          auto v = view_->borrow();
          const bool in_view = &v->document == v->document_of(r.email);
          if (in_view && r.folder == v->folder && !v->selected) v->select_newest();
          v->status = n > 0 ? "Synced " + std::to_string(n) + " messages"
                            : std::string(folder_display_name(r.folder)) + " up to date";
          report(r.email, SyncStatus::Succeeded);
        } else if constexpr (std::is_same_v<R, EngineResult::Sent>) {
          std::optional<PendingSend> taken = link_.take_send(id);
          if (!taken) return;
          PendingSend sent = std::move(*taken);
          // The stored draft it was made from, as it was when the send left.
          if (sent.draft) forget_sent_draft(*sent.draft);
          merge_record(sent.account_email, std::move(sent.message));
          editing_draft_.reset();
          composer_.close_composer();
          std::string status = "Delivered (" + std::to_string(r.bytes) + " bytes)";
          if (r.sent_copy_error)
            status += "; the copy in Sent could not be saved: " + *r.sent_copy_error;
          view_->borrow()->status = std::move(status);
        } else if constexpr (std::is_same_v<R, EngineResult::SignedIn>) {
          view_->borrow()->status = "Signed in as " + r.email;
          report(r.email, SyncStatus::Succeeded);
        } else if constexpr (std::is_same_v<R, EngineResult::Failed>) {
          const std::string text = with_waiting_changes(
              link_.account_of(id),
              with_last_sync(link_.account_of(id), r.error, r.operation + ": " + r.message));
          view_->borrow()->status = text;
          report(link_.account_of(id),
                 needs_authentication(r) ? SyncStatus::NeedsAuthentication : SyncStatus::Failed);
          (void)link_.take_send(id);
          ledger_.refresh_finished(id, text);
          fetching_whole_.erase(id);  // asked again when the message is opened again
        } else if constexpr (std::is_same_v<R, EngineResult::Stored> ||
                             std::is_same_v<R, EngineResult::WatchStopped> ||
                             std::is_same_v<R, EngineResult::Pending>) {
          // handled above
        } else {
          link_.finish(id);
          ledger_.refresh_finished(id, std::nullopt);
          if (r.kind == RequestKind::FetchWhole) whole_fetched(id);
        }
      },
      result.value);
}

void MailApp::merge_record(std::string_view email, MessageRecord record, bool listed) {
  auto v = view_->borrow();
  MailDocument* document = v->document_of(email);
  // The account is gone: its mail is not shown under another.
  if (document == nullptr) return;
  if (replicated_ != nullptr && !listed) apply_server_defaults(*replicated_, record);
  // A body already read is kept when the same message comes again for the list.
  if (!record.body_held)
    if (const MessageRecord* shown = document->get(record.id); shown && shown->body_held)
      take_body(record, *shown);
  document->upsert(std::move(record));
}

void MailApp::report(const std::string& email, SyncStatus status) const {
  if (auto folder = storage_.folder()) report_sync_status(*folder, email, status);
}

// --- status line ---

void MailApp::clear_expired_status(zarn_ui::Instant now) {
  auto v = view_->borrow();
  if (v->status != status_seen_) {
    status_seen_ = v->status;
    status_deadline_ = v->status ? std::optional(now + kStatusLifetime) : std::nullopt;
  }
  if (status_deadline_ && now >= *status_deadline_) {
    v->status.reset();
    v->changed = true;
    status_seen_.reset();
    status_deadline_.reset();
  }
}

// --- the two documents ---

void MailApp::reconcile_documents() {
  if (replicated_ == nullptr) return;
  auto v = view_->borrow();
  if (!v->startup_done) {
    for (const MessageRecord& record : v->document) apply_server_defaults(*replicated_, record);
  }
  // Nothing to lay over again while neither document moved.
  ::persist::Version version = replicated_->version();
  if (v->document.revision() == overlaid_revision_ && version == overlaid_version_) return;
  // NB: while the replicated document stayed as it was, only the messages
  // that changed since the last overlay need it again.
  std::optional<std::vector<Uuid>> changed;
  if (version == overlaid_version_) changed = v->document.changes_since(overlaid_revision_);
  if (changed)
    apply_overlay(*replicated_, v->document, *changed);
  else
    apply_overlay(*replicated_, v->document);
  mirror_stored_draft(*v);
  overlaid_revision_ = v->document.revision();
  overlaid_version_ = std::move(version);
}

namespace {

// Whether two Drafts messages hold the same composition.
bool same_draft(const MessageRecord& a, const MessageRecord& b) {
  return a.to == b.to && a.cc == b.cc && a.subject == b.subject && a.text == b.text &&
         a.html == b.html;
}

}  // namespace

void MailApp::forget_sent_draft(const Uuid& draft) {
  auto v = view_->borrow();
  const MessageRecord* record = v->document.get(draft);
  // NB: the replicated document's draft is this one when it shows the same
  // composition; it goes too, or the next frame would show it in Drafts again.
  if (record != nullptr && replicated_ != nullptr) {
    const MessageRecord stored = local_copy(load_draft(*replicated_), {.id = draft});
    if (same_draft(*record, stored)) v->record(MailAction{MailAction::DiscardDraft{}});
  }
  v->document.remove(draft);
}

void MailApp::mirror_stored_draft(MailView& v) {
  const DraftData draft = load_draft(*replicated_);
  // It shows in the Drafts of the account it is written from (drafts kept
  // before that was recorded: the account in view), and only there.
  MailDocument* owner = draft.from ? v.document_of(*draft.from) : &v.document;
  if (!draft_has_content(draft) || owner == nullptr) {
    v.document.remove(local_draft_id());  // discarded: no longer shown
    return;
  }
  if (owner != &v.document) v.document.remove(local_draft_id());
  LocalCopy how;
  // The Drafts message the composer saved it as, while it is being edited.
  how.id = editing_draft_.value_or(local_draft_id());
  how.sender = sender_of(find_account_by_address(v.accounts, draft.from.value_or("")));
  if (how.sender.email.empty()) how.sender = sender_of(v.accounts.active_account());
  const MessageRecord* shown = owner->get(how.id);
  how.minute = shown ? shown->date : v.now_minute;
  MessageRecord record = local_copy(draft, how);
  if (shown && *shown == record) return;
  owner->upsert(std::move(record));
}

void MailApp::run_startup() {
  bool first = false;
  {
    auto v = view_->borrow();
    first = !v->startup_done;
    v->startup_done = true;
  }
  if (!first || startup_sent_ || !link_.available()) return;
  const MailAccount* account = view_->peek().accounts.active_account();
  if (account == nullptr) return;
  // The last-known mail first, so the first frame shows it; the refresh
  // below then reconciles it with the server.
  load_stored_mail(account->settings.email);
  EngineRequest::Connect connect;
  connect.account = account->settings;
  connect.id = new_request_id();
  EngineRequest::Refresh refresh;
  refresh.account = account->settings;
  refresh.id = new_request_id();
  refresh.folder = view_->peek().folder;  // the Inbox, or the folder last shown
  startup_sent_ = true;
  const bool connecting = send_request(std::move(connect)).has_value();
  const bool refreshing = send_request(std::move(refresh)).has_value();
  // NB: "Syncing…" only when something went out; a worker that is gone
  // keeps its own status text, and a word on where passwords are kept stays.
  if (connecting || refreshing) {
    auto v = view_->borrow();
    if (start_notice_ && v->status == start_notice_) return;
    v->status = "Syncing…";
    v->changed = true;
  }
}

void MailApp::auto_refresh() {
  const std::int64_t minute = link_.now_minute();
  view_->borrow()->now_minute = minute;
  if (!link_.available() || link_.busy() || view_->peek().accounts.entries.empty()) return;
  if (link_.last_refresh() == 0) {
    link_.refreshed_at(minute);
  } else if (minute - link_.last_refresh() >= kAutoRefreshMinutes) {
    refresh_current();
  }
}

void MailApp::save_account_selection() {
  const MailView& view = view_->peek();
  const MailAccount* account = view.accounts.active_account();
  std::optional<std::string> current;
  if (account != nullptr) current = account->id;
  if (current == saved_account_pref_) return;
  if (std::holds_alternative<StorageLocation::None>(storage_.value)) {
    saved_account_pref_ = current;
    return;
  }
  if (auto saved = persist_accounts(storage_, view.accounts); saved) {
    saved_account_pref_ = current;
  } else {
    auto v = view_->borrow();
    v->status = "Selected account, but could not save that preference: " + saved.error();
    v->changed = true;
  }
}

void MailApp::schedule_wake_up(zarn_ui::Instant now) {
  // The file choosers answer only when asked; everything else wakes the window.
  if (composer_.picker_pending() || saver_.busy()) {
    wake_at_ = now + kBusyWakeUp;
  }
}

void MailApp::poll_pickers() {
  if (auto saved = saver_.poll()) {
    ledger_.save_finished(*saved);
    auto v = view_->borrow();
    v->status = saved->status;
    v->changed = true;
  }
  composer_.poll(composer_host_);
  if (composer_.take_changed()) {
    view_->borrow()->changed = true;
    relayout_ = true;
  }
}

}  // namespace mail
