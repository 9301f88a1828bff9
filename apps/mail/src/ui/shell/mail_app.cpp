/*
 * Implements the Mail window's root widget: construction from StartupData, shutdown, layout,
 * drawing and frame scheduling. State the panes read lives in the shared view cell, written under
 * borrow() and read through peek(); apply_layout copies the shell's geometry into it after each
 * layout. While there is no account and setup is closed, the first-run empty state replaces the
 * shell for layout, hit testing and children. An open surface the shell draws itself takes every
 * hit and hides the children.
 */
#include "ui/shell/mail_app.h"

#include <chrono>
#include <system_error>

#include "engine/store/store_path.h"
#include "accounts/secret_start.h"
#include "log/log.h"
#include "model/accounts/secrets_notice.h"
#include "suite/resources/mail_registry.h"
#include "ui/panes/pane.h"
#include "ui/shell/status_line.h"
#include "ui/shell/strings.h"
#include "zarn_ui/painter.h"
#include "zarn_ui/transient.h"

namespace mail {

namespace {

// Unscaled width below which the shell collapses; apply_layout multiplies it by the text scale.
constexpr float kCollapseWidth = 860;
constexpr float kSidebarWidth = 260;
constexpr float kListWidth = 340;

}  // namespace


// Members are initialised in declaration order, which puts storage_ before local_ and stored_
// before store_search_, as these initialisers need; store_search_ stays null when the store reader
// has no folder.
MailApp::MailApp(StartupData data)
    : view_(std::make_shared<ViewCell>()),
      theme_(zarn_ui::Theme::dark()),
      sheet_theme_(zarn_ui::Theme::dark()),
      storage_(std::move(data.storage)),
      local_(load_compose_format(storage_)),
      owned_folder_(std::move(data.owned_folder)),
      link_(std::move(data.engine), std::move(data.clock)),
      avatars_(data.avatars),
      blobs_(std::move(data.blobs)),
      stored_(std::make_shared<StoreReader>(std::move(data.store_folder))),
      store_search_(stored_->folder() ? std::make_unique<StoreSearch>(*stored_->folder()) : nullptr),
      composer_(local_.remembered, theme_) {
  register_mail_actions(own_registry_);
  ensure_strings();
  {
    // Every view field is written under one borrow; the catalogue is created from the document
    // after it has moved into the view.
    auto v = view_->borrow();
    v->accounts = std::move(data.accounts);
    v->document = std::move(data.document);
    v->now_minute = link_.now_minute();
    start_notice_ = data.status;
    opener_ = std::move(data.opener);
    v->status = std::move(data.status);
    // The active account at start is recorded as the preference already on disk.
    if (const MailAccount* active = v->accounts.active_account()) saved_account_pref_ = active->id;
    // The folder the window showed when it last closed.
    if (local_.last_folder) {
      // A stored folder key that does not parse leaves the view's default folder.
      if (const auto role = parse_folder_key(*local_.last_folder)) v->folder = *role;
    }
    catalog_ = create_catalog(v->document);
  }

  auto pane = [&](PaneMode mode) { return std::make_unique<Pane>(mode, view_, theme_); };
  shell_ =
      std::make_unique<zarn_ui::NavShell>(pane(PaneMode::List), pane(PaneMode::Reader), theme_);
  shell_->with_sidebar(pane(PaneMode::Sidebar));
  shell_->set_collapse_width(kCollapseWidth);
  shell_->set_sidebar_width(kSidebarWidth);
  shell_->set_list_width(kListWidth);

  setup_ = std::make_unique<SetupSheet>(setup_host_, SetupWorkers::live(storage_), sheet_theme_);

  first_run_ = std::make_unique<zarn_ui::EmptyState>(
      "Welcome to Mail", "Add your email account to start reading and sending mail.",
      std::vector<zarn_ui::EmptyState::Action>{{"Add account", "mail.add-account"}}, theme_,
      zarn_ui::IconKind::Inbox);
  // Only the Add account action is handled, and only by setting setup_request_; the sheet is not
  // opened here.
  first_run_->on_action([this](const std::string& id) {
    if (id == "mail.add-account") setup_request_ = true;
  });
}

void MailApp::accounts_saved(const AccountList& accounts) {
  const MailAccount* active = accounts.active_account();
  saved_account_pref_ = active ? std::optional(active->id) : std::nullopt;
}

MailApp::~MailApp() {
  // The window's size and folder, for the next start.
  if (!bounds_.empty()) {
    // Saved only once a layout gave the window bounds; sizes are truncated to whole pixels, so
    // 960.7 wide saves 960.
    const WindowSize size{static_cast<int>(bounds_.width()), static_cast<int>(bounds_.height())};
    if (auto failed = save_window_state(local_, size, std::string(folder_key(view_->peek().folder))))
      zlog::warn(zlog::app, "mail: window state not saved", {{"error", *failed}});
  }
  // The engine stops (and its worker is joined) before the folder goes.
  link_.stop();
  // Providers may keep the catalogue; its indexing thread ends with the app.
  catalog_->stop();
  // Failure to remove the scene's temporary folder is reported into ec, not thrown, and then
  // ignored.
  if (owned_folder_) {
    std::error_code ec;
    std::filesystem::remove_all(*owned_folder_, ec);
  }
}

std::unique_ptr<MailApp> MailApp::create() {
  StartupData data;
  // Where secrets are kept is settled before anything reads them.
  const auto secrets = accounts::vault::start_secrets();
  data.accounts = load_accounts();
  data.status = secrets_notice(secrets, data.accounts.secrets_error, !data.accounts.entries.empty());
  data.storage = StorageLocation::default_root();
  if (const MailAccount* active = data.accounts.active_account()) {
    data.document = MailDocument(active->settings);
  }
  data.store_folder = store::default_store_folder();
  // The engine starts with the storage and store folders; avatars are loaded only in this live
  // start.
  data.engine.emplace(start({}, data.storage.folder(), data.store_folder));
  data.avatars = true;
  return std::make_unique<MailApp>(std::move(data));
}

bool MailApp::first_run_shown() const {
  // Opening the setup sheet hides the first-run state, so the shell and the sheet are laid out and
  // drawn instead.
  return view_->peek().accounts.entries.empty() && !setup_->is_open();
}

void MailApp::set_text_scale(float scale) {
  theme_.text_scale = scale;
  relayout_ = true;
}

bool MailApp::build_layout(zarn_ui::LayoutContext& ctx) {
  const bool ok = first_run_shown() ? first_run_->build_layout(ctx) : shell_->build_layout(ctx);
  if (!ok) zlog::error(zlog::app, "mail: failed to create root layout node");
  return ok;
}

void MailApp::apply_layout(const zarn_ui::Rect& bounds, zarn_ui::LayoutContext& ctx) {
  bounds_ = bounds;
  if (first_run_shown()) {
    first_run_->apply_layout(bounds, ctx);
    return;
  }
  if (composer_.is_open()) composer_.layout(bounds, ctx);
  if (setup_->is_open()) setup_->apply_layout(bounds, ctx);
  // The collapse width grows with the text scale and is at least 1: at scale 1.5 the shell
  // collapses below 1290.
  shell_->set_collapse_width(std::max(kCollapseWidth * theme_.text_scale, 1.0f));
  // Lays out the shell, then copies its narrow, reader, sidebar and drawer state into the view for
  // the panes.
  auto publish = [&] {
    shell_->apply_layout(bounds, ctx);
    auto v = view_->borrow();
    v->narrow = shell_->collapse_width() > bounds.width();
    v->reader_shown = shell_->has_detail() && shell_->snapped();
    v->sidebar_shown = shell_->sidebar_visible();
    v->drawer_rect = shell_->drawer_rect();
  };
  publish();
  // A requested snap runs after the first layout, and the result is published again so the view
  // holds the snapped state.
  if (snap_request_) {
    snap_request_ = false;
    shell_->snap();
    publish();
  }
}

void MailApp::draw(zarn_ui::DrawContext& ctx) {
  // Draws with a permissive permission context in place of the caller's, keeping the painter, time
  // and focus.
  zarn_ui::DrawContext permissive{ctx.painter, zarn_ui::PermissionContext::permissive(), ctx.now,
                                  ctx.focused};
  draw_with_presence(permissive);
}

void MailApp::draw_with_presence(zarn_ui::DrawContext& ctx) {
  // Bottom to top: the panes, first run, the context menu, the permanent-
  // deletion confirmation, the status line, the shortcut reference.
  shell_->draw(ctx);
  if (first_run_shown()) first_run_->draw(ctx);
  if (composer_.is_open()) composer_.draw(ctx);
  if (setup_->is_open()) setup_->draw(ctx);
  const MailView& v = view_->peek();
  // The menu's message is looked up in the document; a message it no longer holds gives null.
  const MessageRecord* menu_message =
      overlays_.menu() ? v.document.get(overlays_.menu()->message) : nullptr;
  overlays_.draw_below_status(ctx.painter, bounds_, menu_message, theme_);
  if (v.status) {
    zarn_ui::paint_transient(ctx.painter, bounds_, status_display_text(*v.status), status_tone(*v.status),
                             theme_);
  }
  overlays_.draw_above_status(ctx.painter, bounds_, theme_);
}

std::size_t MailApp::child_count() const {
  // An open surface hides the single child; otherwise that child is the first-run state or the
  // shell, matching child_at.
  return own_surface_open() ? 0 : 1;
}

zarn_ui::Widget* MailApp::child_at(std::size_t index) {
  if (index != 0 || own_surface_open()) return nullptr;
  if (first_run_shown()) return first_run_.get();
  return shell_.get();
}

zarn_ui::Widget* MailApp::hit_test(zarn_ui::Point p) {
  if (own_surface_open()) return this;
  return first_run_shown() ? first_run_->hit_test(p) : shell_->hit_test(p);
}

// NB: nothing here asks for frames while Mail waits: engine results and the
// setup sheet's finished work wake the window themselves, and the status
// line's end is a wake-up time. A wait costs no frames.
bool MailApp::needs_idle_sync() const {
  return shell_->needs_idle_sync();
}

bool MailApp::needs_animation_frame() const {
  return shell_->needs_animation_frame();
}

std::optional<zarn_ui::Instant> MailApp::next_wake_up() const {
  // The earliest of the scheduled wake-up, the status deadline and, while setup is open, the
  // sheet's caret; none when all are absent.
  std::optional<zarn_ui::Instant> at;
  auto earliest = [&](std::optional<zarn_ui::Instant> t) {
    if (t && (!at || *t < *at)) at = t;
  };
  earliest(wake_at_);
  earliest(status_deadline_);
  // The sheet's fields blink their caret while it is open.
  if (setup_->is_open()) earliest(setup_->next_wake_up());
  return at;
}

std::optional<zarn_ui::Rect> MailApp::modal_rect() const {
  // The first-run state and the shell's own surfaces both make the whole window modal.
  if (first_run_shown() || own_surface_open()) return bounds_;
  return std::nullopt;
}

bool MailApp::needs_another_frame() const {
  // Another frame follows while a relayout is pending or the view changed; frame_finished clears
  // both flags.
  return relayout_ || view_->peek().changed;
}

void MailApp::frame_finished() {
  relayout_ = false;
  view_->borrow()->changed = false;
}

}  // namespace mail
