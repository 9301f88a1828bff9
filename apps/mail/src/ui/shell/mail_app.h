#pragma once
// The root widget of the Mail window.
//
//   construction ....... create (live start), create_for_scene (preview scenes),
//                        MailApp(StartupData) with an injectable engine and clock
//   frame .............. sync (mail_app_sync.cpp), build_layout, apply_layout,
//                        draw_with_presence
//   engine ............. send_request, refresh_current, begin_send
//   intents ............ process_intents (mail_app_intents.cpp)
//   input .............. handle_event and the global shortcuts (mail_app_input.cpp),
//                        hit_test, modal_rect
//   collaborators ...... EngineLink (the engine, requests in flight, the send on its
//                        way, the refresh clock), ShellOverlays (context menu,
//                        deletion confirmation, shortcut reference),
//                        InvocationLedger (the suite's answers and waiting invocations)
//   accessibility ...... accessibility, perform_semantic_action (mail_app_access.cpp)
//   suite .............. resources, primary_resource, resource_lookup, execute_operation,
//                        begin_mutable_invocation, begin_invocation, invocation_result,
//                        cancel_invocation (mail_app_suite.cpp)
//   scheduling ......... needs_idle_sync, needs_animation_frame, next_wake_up

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/worker/engine.h"
#include "ui/shell/engine_link.h"
#include "ui/shell/invocation_ledger.h"
#include "ui/shell/overlays.h"
#include "model/accounts/local_state.h"
#include "ui/shell/new_mail_notices.h"
#include "model/accounts/storage_location.h"
#include "persist/persist.h"
#include "qdoc/blobstore.h"
#include "suite/resources/resource_tree.h"
#include "suite/search/mail_catalog.h"
#include "suite/search/provider.h"
#include "ui/composer/attachment_opener.h"
#include "ui/composer/attachment_saver.h"
#include "ui/composer/composer.h"
#include "ui/setup_sheet/setup_sheet.h"
#include "ui/shell/shell_hosts.h"
#include "ui/shell/store_reader.h"
#include "ui/shell/store_search.h"
#include "ui/shell/stored_rest.h"
#include "ui/shell/surfaces.h"
#include "ui/view/mail_view.h"
#include "zarn_actions/action_host.h"
#include "zarn_ui/empty_state.h"
#include "zarn_ui/nav_shell.h"
#include "zarn_ui/theme.h"
#include "zarn_ui/widget.h"

namespace mail {

// The id under which the stored draft shows in Drafts.
[[nodiscard]] const Uuid& local_draft_id();

// The status while a message the store holds only in part is fetched whole.
inline constexpr std::string_view fetching_whole_text = "Fetching the rest of this message…";

// What a MailApp is built from.
struct StartupData {
  AccountList accounts;
  MailDocument document;
  StorageLocation storage = StorageLocation::none();
  // A scene's temporary folder, removed with the application.
  std::optional<std::filesystem::path> owned_folder;
  // The engine; absent in the preview scenes, where no request is ever sent.
  std::optional<EngineHandle> engine;
  MinuteClock clock = system_minute;
  // Load avatar pictures over HTTPS (the live start; scenes show initials).
  bool avatars = false;
  // Where staged attachments are kept.
  qdoc::BlobStore blobs = qdoc::BlobStore::user();
  // The folder of the accounts' mail stores (the live start): their mail is
  // shown at start and searched. None: no store is read.
  std::optional<std::filesystem::path> store_folder;
  // The status line's first words (where passwords are kept, say).
  std::optional<std::string> status;
  // Opens a private copy of an attachment with the desktop's application.
  FileOpener opener = desktop_file_opener();
};

class MailApp : public zarn_ui::Widget {
 public:
  explicit MailApp(StartupData data);
  ~MailApp() override;
  MailApp(const MailApp&) = delete;
  MailApp& operator=(const MailApp&) = delete;

  // The live start: accounts and secrets from the account services, storage
  // at the configuration root, the engine started.
  static std::unique_ptr<MailApp> create();
  // A preview scene over the built-in sample data; unknown names build "wide".
  static std::unique_ptr<MailApp> create_for_scene(std::string_view scene);

  const SharedView& view() const { return view_; }
  const StorageLocation& storage() const { return storage_; }
  ComposeFormat compose_format() const { return local_.remembered; }
  // Whether new mail is told of on the desktop while the window is in the
  // background ("mail-local.json").
  bool new_mail_notices() const { return local_.new_mail_notices; }
  bool first_run_shown() const;
  bool setup_open() const { return setup_->is_open(); }
  bool composer_open() const { return composer_.is_open(); }
  SetupSheet& setup() { return *setup_; }
  Composer& composer() { return composer_; }
  const std::optional<Uuid>& editing_draft() const { return editing_draft_; }
  // The Drafts message the composer is editing (none: a new composition).
  void set_editing_draft(std::optional<Uuid> id) { editing_draft_ = id; }
  const qdoc::BlobStore& blob_store() const { return blobs_; }
  // The accounts as saved: the selected one is the preference on disk.
  void accounts_saved(const AccountList& accounts);
  // The layout is built again before the next frame.
  void request_relayout() { relayout_ = true; }
  void close_context_menu() { overlays_.close_menu(); }
  std::optional<std::size_t> purge_confirm() const { return overlays_.purge(); }
  const std::optional<ContextMenuState>& context_menu() const { return overlays_.menu(); }
  bool shortcuts_open() const { return overlays_.reference_open(); }
  float shortcuts_scroll() const { return overlays_.reference_scroll(); }
  zarn_ui::NavShell& shell() { return *shell_; }
  zarn_ui::EmptyState& first_run() { return *first_run_; }
  const zarn_ui::Theme& theme() const { return theme_; }
  void set_text_scale(float scale);

  // --- engine ---
  bool has_engine() const { return link_.available(); }
  bool busy() const { return link_.busy(); }
  const std::unordered_map<RequestId, RequestKind>& in_flight() const { return link_.in_flight(); }
  // Sends the request and tracks it; nothing when there is no engine, or when
  // the engine is gone (the status then says so).
  std::optional<RequestId> send_request(EngineRequest request);
  // A removed account: the engine stops watching its Inbox at once.
  void forget_account(const std::string& email) { link_.forget_account(email); }
  // Refreshes the selected folder of the selected account.
  std::optional<RequestId> refresh_current();
  // Sends a composed message; `sent_copy` goes to Sent when it is delivered.
  std::optional<RequestId> begin_send(EngineRequest::Send request, MessageRecord sent_copy,
                                      std::optional<Uuid> draft);
  const std::optional<PendingSend>& pending_send() const { return link_.pending_send(); }
  std::int64_t last_auto_refresh() const { return link_.last_refresh(); }

  // Carries out the queued shell intents in order, then relays out.
  void process_intents();
  // A mailto: link opened in the composer (mail_app_links.cpp); a link that
  // cannot be read opens nothing and says why in the status line.
  std::expected<void, std::string> compose_link(std::string_view link);

  // --- widget ---
  std::string_view type_name() const override { return "mail::app::MailApp"; }
  std::string_view debug_name() const override { return "MailApp"; }
  void sync(zarn_ui::SyncContext& ctx) override;
  bool build_layout(zarn_ui::LayoutContext& ctx) override;
  void apply_layout(const zarn_ui::Rect& bounds, zarn_ui::LayoutContext& ctx) override;
  void draw(zarn_ui::DrawContext& ctx) override;
  void draw_with_presence(zarn_ui::DrawContext& ctx) override;
  zarn_ui::EventResult handle_event(const zarn_ui::Event& event,
                                    zarn_ui::EventContext& ctx) override;
  std::size_t child_count() const override;
  zarn_ui::Widget* child_at(std::size_t index) override;
  std::vector<std::string> declared_operation_types() const override { return {"mail.operation"}; }
  zarn_ui::Rect bounds() const override { return bounds_; }
  zarn_ui::Widget* hit_test(zarn_ui::Point p) override;
  zarn_ui::AccessNode accessibility() const override;
  bool perform_semantic_action(std::string_view node_id, zarn_ui::SemanticAction action,
                               std::string_view value, zarn_ui::SyncContext& ctx) override;
  std::vector<zarn_actions::Resource> resources() const override;
  std::optional<zarn_actions::Resource> primary_resource() const override;
  std::optional<zarn_actions::Resource> resource_lookup(std::string_view address) const override;
  std::optional<zarn_ui::InvocationOutcome> execute_operation(const zarn_ui::Invocation& inv,
                                                              zarn_ui::SyncContext& ctx) override;
  bool begin_mutable_invocation(const zarn_ui::Invocation& inv, zarn_ui::SyncContext& ctx) override;
  bool begin_invocation(const zarn_ui::Invocation& inv) override;
  std::optional<zarn_ui::InvocationOutcome> invocation_result(std::string_view id) override;
  std::shared_ptr<zarn_ui::SearchProvider> search_provider() override;
  const MailCatalog& catalog() const { return *catalog_; }
  // Blocks until the window's search over the store has answered the
  // newest query asked (tests); the next frame shows the answer.
  void wait_for_store_search() {
    if (store_search_) store_search_->wait_idle();
  }
  void cancel_invocation(std::string_view id) override;
  bool needs_idle_sync() const override;
  bool needs_animation_frame() const override;
  std::optional<zarn_ui::Instant> next_wake_up() const override;
  std::optional<zarn_ui::Rect> modal_rect() const override;
  bool needs_another_frame() const override;
  void frame_finished() override;

 private:
  // Frame sync steps, in order (mail_app_sync.cpp).
  void take_host(zarn_ui::SyncContext& ctx);
  void start_avatar_store(const std::shared_ptr<zarn_ui::FrameWaker>& waker);
  void drain_engine();
  // A request that did not go out: a worker that is gone says so in the status line.
  std::nullopt_t not_sent(EngineLink::Refusal refusal);
  void apply_result(EngineResult result);
  // New mail told of on the desktop while the window is in the background,
  // and a notice the user activated shown (mail_app_notices.cpp).
  void tell_of_arrivals(bool window_active);
  void open_activated_notices();
  void clear_expired_status(zarn_ui::Instant now);
  void reconcile_documents();
  // The replicated document's current draft, shown as a message in Drafts.
  void mirror_stored_draft(MailView& view);
  // A delivered message's stored draft leaves Drafts (and the replicated
  // document, when it is the draft kept there).
  void forget_sent_draft(const Uuid& draft);
  void run_startup();
  void auto_refresh();
  void save_account_selection();
  void refresh_catalog();
  void schedule_wake_up(zarn_ui::Instant now);

  // Every recorded change to mail goes to the replicated document.
  void dispatch_actions();
  // A record into the mail of the account with that address (none: dropped).
  // A fetched record's server state goes to the replicated document at once;
  // one listed from the store (`listed`) only when something acts on it, so
  // a large store does not fill the replicated document.
  void merge_record(std::string_view email, MessageRecord record, bool listed = false);
  // The server state of the messages an action names, for those the
  // replicated document does not know yet.
  void record_server_state(const MailAction& action);
  // Mail from the account's store (mail_app_store.cpp): shown at start,
  // then kept in step with what a background sync found on the server.
  void load_stored_mail(const std::string& email);
  // The rest of the stored mail once it is read: the messages the window
  // does not show yet join it (those shown are as new or newer).
  void take_stored_rest();
  // With ZARN_MAIL_TRACE_LISTED set, "stored-listed-realtime-ns {ns}" on
  // standard error once the whole store is in the list and the search
  // catalogue holds it: the state a person sees once the start is over.
  void trace_stored_listed();
  void apply_stored(EngineResult::Stored stored);
  // The message in view with its whole body: a list-only record takes its
  // body from the store first. Null for an id the document lacks.
  const MessageRecord* message_with_body(const Uuid& id);
  // The bodies of the conversation open in the reader, read when the
  // selection or the mail changed; a body the store holds only in part is
  // asked of the server whole.
  void hold_open_bodies();
  // Asks the engine for the whole message behind a stored one read in part;
  // once its answer is in the store, the body is read again (whole_fetched).
  void fetch_whole(const std::string& email, const MessageRecord& message);
  void whole_fetched(const RequestId& request);
  // The search typed in the window, run over the selected account's store
  // too: hits the document lacks are brought into it and shown with its own.
  void search_store();
  // The suite's search over the same store: its hits, and a hit opened.
  static StoredMessages stored_messages(std::weak_ptr<ViewCell> cell,
                                        std::shared_ptr<StoreReader> reader);
  // The account's changes kept until the server confirms them: how many
  // wait (said after a failure), and those given up.
  void apply_pending(const EngineResult::Pending& pending);
  [[nodiscard]] std::string with_waiting_changes(const std::string& email, std::string text) const;
  // A failed refresh or connect that could not reach the server names when
  // the mail shown was last synced.
  [[nodiscard]] std::string with_last_sync(const std::string& email, ConnectionErrorKind kind,
                                           std::string text) const;
  void report(const std::string& email, SyncStatus status) const;

  // The suite's operations (mail_app_suite.cpp).
  ResourceState resource_state() const;
  std::optional<zarn_actions::Resource> catalog_status_resource() const;
  // An operation of Mail's type, or the refusal of one that does not decode;
  // none for another application's type.
  using Decoded = std::variant<MailOperation, zarn_ui::InvocationOutcome>;
  static std::optional<Decoded> decode_operation(const zarn_ui::Invocation& inv);
  // An invocation of Mail's type on the mutable or invocation path: its
  // operation, or none when it did not decode (the refusal is its answer).
  std::optional<MailOperation> admit(const zarn_ui::Invocation& inv);
  std::expected<const MessageRecord*, std::string_view> loaded_message(
      std::string_view id_text) const;
  zarn_ui::InvocationOutcome run_operation(const MailOperation& operation);
  zarn_ui::InvocationOutcome prepare_invitation(
      const MailOperation::PrepareCalendarInvitation& invitation);

  // A preview scene's state over the sample data (scene_factory.cpp).
  void adjust_for_scene(std::string_view scene);

  // Intents and input (mail_app_intents.cpp, mail_app_input.cpp).
  void open_setup_sheet();
  zarn_ui::EventResult handle_composer(const zarn_ui::Event& event, zarn_ui::EventContext& ctx);
  void save_compose_preference();
  void poll_pickers();
  void open_composer(const ShellIntent& intent);
  // The accounts the composer offers as senders, and the one it starts from.
  void offer_senders();
  void open_purge_confirmation();
  void confirm_purge();
  // Whether a surface the shell draws itself (menu, confirmation, shortcut
  // reference) is open: it takes every event, the panes none.
  bool own_surface_open() const;
  // What an overlay asked for: a command on a message, the deletion confirmed.
  void carry_out(const ShellOverlays::Request& request);
  bool handle_shortcut(const zarn_ui::Event& event);
  void after_command();

  // Accessibility (mail_app_access.cpp)
  // The surfaces in the order they cover each other, topmost first; only the
  // topmost is in the tree and answers semantic actions.
  enum class Surface : std::uint8_t {
    ShortcutReference,
    PurgeConfirmation,
    Composer,
    Setup,
    ContextMenu,
    FirstRun,
    Panes,
  };
  Surface top_surface() const;
  zarn_ui::AccessNode panes_accessibility() const;
  // Handles the panes' node ids; whether the action was taken.
  bool panes_action(std::string_view node_id, zarn_ui::SemanticAction action);

  SharedView view_;
  zarn_ui::Theme theme_, sheet_theme_;
  std::unique_ptr<zarn_ui::NavShell> shell_;
  std::unique_ptr<zarn_ui::EmptyState> first_run_;
  StorageLocation storage_;
  LocalState local_;
  std::optional<std::filesystem::path> owned_folder_;
  // The engine, the requests in flight, the send on its way, the refresh clock.
  EngineLink link_;

  // The replicated document the host lends to every sync; mail actions
  // recorded between frames are applied to it.
  ::persist::Document* replicated_ = nullptr;
  bool waker_attached_ = false;
  std::shared_ptr<zarn_ui::FrameWaker> waker_;  // the host's, once attached
  bool avatars_ = false;

  bool startup_sent_ = false;
  // Seconds since the epoch of each account's last whole sync of a folder.
  std::unordered_map<std::string, std::int64_t> last_synced_;
  // New unread Inbox mail among the engine's results, until told of.
  ArrivalWatch arrivals_;
  // Changes of each account kept in its store, not yet confirmed by the server.
  std::unordered_map<std::string, std::int64_t> waiting_changes_;
  std::optional<std::string> saved_account_pref_;
  // The status line's first words; the start-up sync leaves them shown.
  std::optional<std::string> start_notice_;
  FileOpener opener_;

  std::optional<std::string> status_seen_;
  std::optional<zarn_ui::Instant> status_deadline_;
  std::optional<zarn_ui::Instant> wake_at_;

  // The overlay of local changes runs again only when either document moved.
  std::uint64_t overlaid_revision_ = 0;
  std::optional<::persist::Version> overlaid_version_;

  zarn_ui::Rect bounds_{};
  bool relayout_ = true;
  bool snap_request_ = false;
  bool setup_request_ = false;
  std::optional<Uuid> editing_draft_;
  // The context menu, the deletion confirmation, the shortcut reference.
  ShellOverlays overlays_;

  // The account setup sheet and the composer, with what they borrow of the
  // shell; the attachment save flow.
  qdoc::BlobStore blobs_;
  // The accounts' stores, read on this thread (and by the suite's search).
  std::shared_ptr<StoreReader> stored_;
  // The window's search over the selected account's store, off this thread,
  // and the question it was last asked.
  std::unique_ptr<StoreSearch> store_search_;
  std::string store_asked_email_;
  std::string store_asked_query_;
  // The rest of the stored mail, read on a thread of its own once the
  // newest were shown in the first frame (the account whose rest is to be
  // read until then).
  StoredRest stored_rest_;
  std::optional<std::string> stored_rest_email_;
  // For benchmarks: the document revision once the rest joined the list,
  // until the search catalogue has indexed it (see trace_stored_listed).
  std::optional<std::uint64_t> stored_listed_revision_;
  std::optional<std::pair<Uuid, std::uint64_t>> bodies_checked_;  // selection, revision
  std::unordered_set<Uuid> bodies_missing_;  // told once: not readable from the store
  // Messages shown with a body the store holds only in part, and the
  // requests fetching such messages whole (account, message).
  std::unordered_set<Uuid> bodies_cut_;
  std::map<RequestId, std::pair<std::string, Uuid>> fetching_whole_;
  ShellSetupHost setup_host_{*this};
  ShellComposerHost composer_host_{*this};
  std::unique_ptr<SetupSheet> setup_;
  Composer composer_;
  AttachmentSaver saver_;

  // Mail actions go through the host's dispatch; without a host (a test's
  // frames) through a registry of the application's own.
  zarn_actions::ActionRegistry own_registry_;
  zarn_actions::ActionHost own_host_{own_registry_};
  zarn_actions::ActionHost* actions_ = &own_host_;
  // The suite's invocations answered and not yet collected, and those
  // waiting on a save or a refresh.
  InvocationLedger ledger_;

  // The suite's search over this mail, shared with the providers handed out.
  std::shared_ptr<MailCatalog> catalog_;
  std::optional<std::string> catalog_failure_;
};

}  // namespace mail
