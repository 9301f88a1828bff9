#pragma once
// The composer: a floating window inside the main window in which a message is
// written, saved to Drafts and sent.
//
//   opening ........ compose_new, compose_prefilled, open_draft, reply, forward
//   closing ........ dismiss (Esc, ✕: keeps a changed composition in Drafts),
//                    close_composer (Discard, a delivered send)
//   contents ....... fields, body (rich or plain), attachments, the reply's
//                    thread, draft_snapshot, has_unsaved_changes
//   leaving ........ save_to_drafts, send_draft (composer_send.cpp)
//   sender ......... set_senders, from, set_from, next_sender, sending_account
//                    (composer_sender.cpp)
//   format ......... toggle_format; the shell saves the preference when
//                    format() differs from what it saved
//   link prompt .... open_link_prompt, apply_prompt, close_prompt
//   attachments .... open_attach_picker, poll (once per frame), add_attachment
//   window ......... layout (composer_layout.cpp), draw (composer_draw.cpp),
//                    handle_event (composer_input.cpp)
//   accessibility .. accessibility, perform_semantic_action (composer_access.cpp)
//
// Everything runs on the UI thread; the host is lent to the calls that reach
// the window (status, sending, the mail document).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/accounts/local_state.h"
#include "model/draft/draft.h"
#include "ui/composer/composer_host.h"
#include "ui/composer/controls.h"
#include "ui/composer/stage_picker.h"
#include "ui/rich_text/rich_document.h"
#include "zarn_ui/text_input.h"
#include "zarn_ui/theme.h"
#include "zarn_ui/widget.h"

namespace mail {

enum class ComposeField : std::uint8_t { None, To, Cc, Bcc, Subject, Body };

// The field a control region edits; None for the buttons.
[[nodiscard]] ComposeField field_of(ComposeRegion kind);

inline constexpr const char* attachment_limits_error =
    "Attachment is invalid, duplicated, or exceeds Mail's draft limits";

class Composer {
 public:
  explicit Composer(ComposeFormat format = ComposeFormat::Html,
                    zarn_ui::Theme theme = zarn_ui::Theme::dark());

  // ---- opening and closing
  void compose_new();
  void compose_prefilled(std::string_view to, std::string_view subject, std::string_view body,
                         std::string_view cc);
  // A message of the Drafts folder; `calendar_ics` is the invitation the
  // draft carries, kept so that saving and sending it carry it too.
  void open_draft(const MessageRecord& message,
                  std::optional<std::string> calendar_ics = std::nullopt);
  // A prepared draft (a mail action's draft, the replicated current draft).
  void open_draft(const DraftData& draft);
  // Replies carry the message's thread (In-Reply-To, References); replies and
  // forwards start with the caret at the top of the body, above the quote.
  void reply(const MessageRecord& message);
  void reply_all(const MessageRecord& message, std::string_view own_address);
  void forward(const MessageRecord& message);
  // Closed, focus dropped; the contents stay until the next opening.
  void close_composer();
  // Esc, the ✕ button and the accessible "close": a composition changed since
  // it opened or was last saved is saved to Drafts first (as Save draft does,
  // "Draft saved to Drafts."); an unchanged one, or one whose send is in
  // flight unchanged, just closes.
  void dismiss(ComposerHost& host);
  bool is_open() const { return open_; }

  // ---- contents
  std::string field_text(ComposeField field) const;
  void set_field_text(ComposeField field, std::string_view text);
  // The body as plain text, whatever the format.
  std::string body_text() const;
  // Replaces the body with plain text (rich text: loaded as plain text).
  void set_body_text(std::string_view text);
  RichDocument& rich() { return rich_; }
  const RichDocument& rich() const { return rich_; }
  const std::vector<DraftAttachment>& attachments() const { return attachments_; }
  const std::optional<std::string>& calendar_ics() const { return calendar_ics_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::string& title() const { return title_; }
  bool cc_bcc_shown() const { return cc_bcc_shown_; }
  void toggle_cc_bcc();

  // To, Cc, Bcc and Subject as typed, the body (with its HTML in rich-text
  // mode), the kept invitation when it is bounded, the staged attachments,
  // the From address when one is set, the reply's thread.
  DraftData draft_snapshot() const;
  // Whether the composition differs from what it was when it opened or was
  // last saved (a change of format alone does not count).
  bool has_unsaved_changes() const { return draft_snapshot() != saved_; }

  // ---- sending account (composer_sender.cpp)
  // The accounts a message may go out from, as sender addresses; with more
  // than one, a From row above To offers them.
  void set_senders(std::vector<Address> senders);
  const std::vector<Address>& senders() const { return senders_; }
  // The address the message goes out from; empty: the selected account.
  const std::string& from() const { return from_; }
  void set_from(std::string address);
  // The From row's button: the next offered sender, round the list.
  void next_sender();
  // The offered sender with this address, or written as this person; false
  // (and nothing changes) when none is.
  bool choose_sender(std::string_view text);
  // The From row's text: the sender written as a person, "" while none is set.
  std::string from_text() const;
  // The account the message goes out from: the one with the From address,
  // else the selected account; none when there is neither.
  const MailAccount* sending_account(const ComposerHost& host) const;

  // ---- leaving (composer_send.cpp)
  void save_to_drafts(ComposerHost& host);
  void send_draft(ComposerHost& host);

  // ---- format
  ComposeFormat format() const { return format_; }
  void toggle_format();

  // ---- focus
  ComposeField focused() const { return focus_; }
  void focus(ComposeField field);

  // ---- link prompt
  bool prompt_open() const { return prompt_.has_value(); }
  const zarn_ui::TextInput* prompt() const { return prompt_ ? &*prompt_ : nullptr; }
  void open_link_prompt();
  // Closes the prompt; a non-blank address becomes a link at the body's
  // selection in rich-text mode.
  void apply_prompt();
  void close_prompt();

  // ---- attachments (the chooser runs on its own thread; poll once per frame)
  void open_attach_picker(ComposerHost& host);
  void poll(ComposerHost& host);
  bool picker_pending() const { return stage_.pending(); }
  // Adds a staged attachment unless the list would break the draft limits;
  // then the error text is shown and returned, and the list stays.
  std::expected<void, std::string> add_attachment(DraftAttachment attachment);

  // ---- window (composer_layout.cpp)
  // Places the window on the first layout after opening or docking, keeps it
  // inside `available`, and lays out the inside.
  void layout(const zarn_ui::Rect& available, zarn_ui::LayoutContext& ctx);
  const zarn_ui::Rect& window() const { return window_; }
  void set_window(const zarn_ui::Rect& rect) { window_ = rect; }
  bool placed() const { return placed_; }
  bool docked() const { return docked_; }
  void toggle_docked();
  const std::vector<HitRegion>& regions() const { return regions_; }
  std::optional<zarn_ui::Rect> region(ComposeRegion kind) const;
  // The region under `p`, topmost first.
  std::optional<HitRegion> region_at(zarn_ui::Point p) const;
  // True once after anything shown changed, for the owner to redraw.
  bool take_changed();
  bool needs_layout() const { return relayout_; }

  // ---- drawing and input (composer_draw.cpp, composer_input.cpp)
  void draw(zarn_ui::DrawContext& ctx);
  // While open, every event is taken.
  zarn_ui::EventResult handle_event(const zarn_ui::Event& event, zarn_ui::EventContext& ctx,
                                    ComposerHost& host);
  std::optional<zarn_ui::Rect> text_caret_rect() const;

  // ---- accessibility (composer_access.cpp)
  zarn_ui::AccessNode accessibility() const;
  // "mail.compose:{id}": focus and set-value on the fields, activate
  // (press) on the buttons.
  bool perform_semantic_action(std::string_view node_id, zarn_ui::SemanticAction action,
                               std::string_view value, ComposerHost& host);

  // Presses a control as a click would.
  void press(ComposeRegion kind, ComposerHost& host);

 private:
  enum Edge : std::uint8_t { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8 };
  struct Drag {
    std::uint8_t edges = 0;  // none: the window moves
    zarn_ui::Point start;
    zarn_ui::Rect from;
  };

  void reset();
  // A reply to the sender, copying `cc`.
  void start_reply(const MessageRecord& message, std::string_view cc);
  zarn_ui::TextInput* input(ComposeField field);
  const zarn_ui::TextInput* input(ComposeField field) const;
  RichDocument& body() { return format_ == ComposeFormat::Html ? rich_ : plain_; }
  const RichDocument& body() const { return format_ == ComposeFormat::Html ? rich_ : plain_; }
  void set_plain_body(std::string_view text);
  void touched();
  // What has_unsaved_changes compares with: the composition as it is now.
  void mark_saved() { saved_ = draft_snapshot(); }
  // The caret to the top of the body, for a reply or forward.
  void caret_to_body_start();

  // Layout pieces (composer_layout.cpp).
  void place(const zarn_ui::Rect& available);
  void clamp_to(const zarn_ui::Rect& available);
  void layout_inside(zarn_ui::LayoutContext& ctx);

  // Input pieces (composer_input.cpp).
  zarn_ui::EventResult handle_press(const zarn_ui::PointerPress& press, zarn_ui::EventContext& ctx,
                                    ComposerHost& host);
  zarn_ui::EventResult handle_key(const zarn_ui::KeyPress& key, zarn_ui::EventContext& ctx,
                                  ComposerHost& host);
  bool handle_body_key(const zarn_ui::KeyPress& key);
  void press_control(ComposeRegion kind, ComposerHost& host);
  std::uint8_t edges_at(zarn_ui::Point p) const;
  void drag_to(zarn_ui::Point p);

  void draw_body(zarn_ui::DrawContext& ctx, const zarn_ui::Rect& rect);

  zarn_ui::Theme theme_;
  zarn_ui::TextInput to_, cc_, bcc_, subject_;
  RichDocument rich_;
  RichDocument plain_;  // the plain-text body: paragraphs only, no marks
  ComposeFormat format_;
  bool cc_bcc_shown_ = false;
  std::vector<DraftAttachment> attachments_;
  std::optional<std::string> calendar_ics_;
  std::optional<std::string> in_reply_to_;
  std::vector<std::string> references_;
  DraftData saved_;                   // as opened or last saved
  std::optional<DraftData> sending_;  // as handed to the last send
  std::optional<zarn_ui::TextInput> prompt_;
  std::optional<std::string> error_;
  std::string title_;
  std::vector<Address> senders_;
  std::string from_;

  zarn_ui::Rect window_{};
  zarn_ui::Rect available_{};
  bool placed_ = false;
  bool docked_ = false;
  bool open_ = false;
  ComposeField focus_ = ComposeField::None;
  bool changed_ = true;
  bool relayout_ = true;
  std::vector<HitRegion> regions_;
  std::optional<Drag> drag_;
  bool selecting_body_ = false;
  zarn_ui::Rect body_rect_{};
  zarn_ui::Rect error_rect_{};
  zarn_ui::Rect prompt_rect_{};
  std::vector<zarn_ui::Rect> card_rects_;

  StagePicker stage_;
};

}  // namespace mail
