#pragma once
// The account setup sheet: the form in which the user adds an account, or
// edits or removes one. It fills server settings in from the address, offers
// OAuth sign-in for Gmail and Outlook addresses, and saves nothing until the
// settings have passed a live check against the servers.
//
//   opening, closing ... open_setup (add / edit account i), close_setup
//   flows .............. autofill, save_and_verify, remove_account_from_sheet,
//                        start_oauth_sign_in (setup_sheet.cpp)
//   frame sync ......... poll_setup_work: finished discovery and verification
//                        (called from sync, which also keeps the window's waker)
//   geometry, drawing .. apply_layout, draw_with_presence (setup_layout.cpp,
//                        setup_draw.cpp)
//   input .............. handle_event, focus moves, toggles, the wheel;
//                        accessibility and the "mail.setup:" semantic actions
//                        (setup_input.cpp, setup_access.cpp)
//
// While open it takes every event of the window (modal_rect is the window):
// the shell routes input here and the sheet passes keys and text to its
// focused input itself.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "net/discovery/provider.h"
#include "net/oauth/provider.h"
#include "ui/setup_sheet/setup_form.h"
#include "ui/setup_sheet/setup_host.h"
#include "ui/setup_sheet/setup_layout.h"
#include "ui/setup_sheet/setup_work.h"
#include "zarn_ui/button.h"
#include "zarn_ui/i18n.h"
#include "zarn_ui/theme.h"
#include "zarn_ui/toggle.h"
#include "zarn_ui/toggle_group.h"
#include "zarn_ui/widget.h"

namespace mail {

class SetupSheet : public zarn_ui::Widget {
 public:
  struct Mode {
    bool edit = false;
    std::size_t index = 0;
    bool operator==(const Mode&) const = default;
  };

  SetupSheet(SetupHost& host, SetupWorkers workers, zarn_ui::Theme theme = zarn_ui::Theme::dark(),
             const zarn_ui::I18nManager& texts = zarn_ui::I18nManager::global());
  ~SetupSheet() override;
  SetupSheet(const SetupSheet&) = delete;
  SetupSheet& operator=(const SetupSheet&) = delete;

  // --- opening and closing ---
  void open_setup(bool edit, std::size_t index);
  void close_setup();
  [[nodiscard]] bool is_open() const { return open_; }
  [[nodiscard]] Mode mode() const { return mode_; }

  // --- the form ---
  [[nodiscard]] const SetupForm& form() const { return form_; }
  [[nodiscard]] AccountSettings settings() const { return settings_from_form(form_); }
  [[nodiscard]] std::size_t focused_field() const { return focused_; }
  [[nodiscard]] std::optional<OAuthProvider> oauth_provider() const { return provider_; }
  [[nodiscard]] const std::optional<std::string>& message() const { return message_; }
  // Puts a text on the sheet's message line (the error preview scene).
  void set_message(std::string text) { message_ = std::move(text); }
  // The inputs keyboard focus visits, in order (the password only for
  // password sign-in).
  [[nodiscard]] std::vector<std::size_t> focusable_fields() const;
  void focus_field(std::size_t index);
  void focus_step(bool backwards);
  void set_field_text(SetupField field, std::string_view text);
  void choose_auth(AuthKind auth);
  void toggle_imap_tls();
  void toggle_smtp_tls();
  // The primary button's text now.
  [[nodiscard]] std::string primary_label() const;

  // --- flows ---
  void autofill(bool lookup_allowed);
  void save_and_verify();
  // Asks first (naming the account), removes on the second call.
  void remove_account_from_sheet();
  void start_oauth_sign_in();
  // Takes finished discovery and verification results (once per frame).
  void poll_setup_work();
  [[nodiscard]] bool verification_pending() const { return verification_ != nullptr; }
  [[nodiscard]] bool discovery_pending() const { return discovery_ != nullptr; }
  [[nodiscard]] bool work_pending() const { return verification_pending() || discovery_pending(); }

  // --- layout ---
  [[nodiscard]] const SheetGeometry& geometry() const { return geometry_; }
  [[nodiscard]] const SheetMetrics& metrics() const { return metrics_; }
  [[nodiscard]] float scroll_offset() const { return scroll_; }
  // Scrolls the form (clamped to its overflow) and places it again.
  void scroll_to(float offset);
  [[nodiscard]] zarn_ui::Rect input_rect(SetupField field) const;

  // --- widget ---
  std::string_view type_name() const override { return "mail::setup::SetupSheet"; }
  void sync(zarn_ui::SyncContext& ctx) override;
  void apply_layout(const zarn_ui::Rect& bounds, zarn_ui::LayoutContext& ctx) override;
  void draw_with_presence(zarn_ui::DrawContext& ctx) override;
  zarn_ui::EventResult handle_event(const zarn_ui::Event& event,
                                    zarn_ui::EventContext& ctx) override;
  zarn_ui::Rect bounds() const override { return bounds_; }
  zarn_ui::Widget* hit_test(zarn_ui::Point p) override;
  bool focusable() const override { return open_; }
  zarn_ui::CursorShape cursor(zarn_ui::Point p) const override;
  std::optional<zarn_ui::Rect> modal_rect() const override;
  std::optional<zarn_ui::Rect> text_caret_rect() const override;
  zarn_ui::AccessNode accessibility() const override;
  bool perform_semantic_action(std::string_view node_id, zarn_ui::SemanticAction action,
                               std::string_view value, zarn_ui::SyncContext& ctx) override;
  bool needs_idle_sync() const override { return open_ && work_pending(); }
  std::optional<zarn_ui::Instant> next_wake_up() const override;

 private:
  struct PendingVerification {
    std::unique_ptr<WorkerTask<std::expected<void, std::string>>> task;
    AccountSettings snapshot;
    Mode mode;
  };
  struct PendingDiscovery {
    std::unique_ptr<WorkerTask<std::optional<ProviderSettings>>> task;
    std::string email;
    AccountSettings snapshot;
    Mode mode;
  };

  // Whether autofill may write the input: it is blank, or still holds what
  // autofill itself wrote there (a value from an address typed half-way).
  bool autofill_may_write(SetupField field) const;

  std::string text(std::string_view key) const;
  std::string provider_label() const;
  bool oauth_available() const;

  // Flows (setup_sheet.cpp).
  void discard_work();
  void start_discovery(const std::string& email);
  void apply_discovery(const PendingDiscovery& done, const std::optional<ProviderSettings>& found);
  void finish_verification(PendingVerification done, VerifyOutcome outcome);
  void save(const AccountSettings& settings, const std::expected<void, std::string>& result);
  void show_failure(const std::string& text);

  // Layout (setup_layout.cpp).
  void update_metrics(zarn_ui::TextRenderer& text);
  void place(zarn_ui::TextRenderer& text);

  // Input (setup_input.cpp).
  void move_focus(std::size_t index, zarn_ui::FocusReason reason);
  zarn_ui::EventResult handle_key(const zarn_ui::KeyPress& key, zarn_ui::EventContext& ctx);
  zarn_ui::EventResult handle_press(const zarn_ui::PointerPress& press, zarn_ui::EventContext& ctx);
  zarn_ui::EventResult to_focused_input(const zarn_ui::Event& event, zarn_ui::EventContext& ctx);
  zarn_ui::Widget* control_at(zarn_ui::Point p);
  std::optional<std::size_t> field_at(zarn_ui::Point p) const;

  SetupHost& host_;
  SetupWorkers workers_;
  zarn_ui::Theme theme_;
  const zarn_ui::I18nManager& texts_;
  std::shared_ptr<zarn_ui::FrameWaker> waker_;

  bool open_ = false;
  Mode mode_;
  SetupForm form_;
  std::size_t focused_ = 0;
  std::optional<OAuthProvider> provider_;
  std::optional<std::string> message_;
  // Remove was pressed once and its question is showing.
  bool remove_asked_ = false;
  // What autofill last wrote into each input, by input number.
  std::array<std::string, kSetupFieldCount> autofilled_;

  // Declared before the work it joins, so the work's cancel flags are set first.
  ThreadReaper reaper_;
  std::unique_ptr<PendingVerification> verification_;
  std::unique_ptr<PendingDiscovery> discovery_;

  // Controls, laid out and drawn by the sheet; the sheet routes their input.
  zarn_ui::ToggleGroup auth_choice_;
  zarn_ui::Button oauth_button_, primary_, cancel_, remove_;
  zarn_ui::Toggle imap_tls_, smtp_tls_;
  zarn_ui::Widget* pressed_ = nullptr;  // the control holding the pointer

  zarn_ui::Rect bounds_{};
  zarn_ui::TextRenderer* renderer_ = nullptr;
  SheetMetrics metrics_;
  SheetGeometry geometry_;
  float scroll_ = 0;
};

}  // namespace mail
