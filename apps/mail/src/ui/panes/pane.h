#pragma once
// One of the Mail window's three columns: the sidebar of accounts and folders
// (mode 0), the message list (1) or the reader (2). All three read the shared
// view state on every draw and change it only through its operations and
// the intents they queue; a pane keeps geometry, hit regions, the search
// field, the reader's HTML page and a few interaction flags of its own.
//
//   widget ........... build_layout, apply_layout, draw_with_presence, sync,
//                      handle_event (pane_input.cpp), hover_help
//   keyboard focus ... focusable, Tab through the pane's controls with a ring,
//                      Enter or Space presses it (pane_focus.cpp)
//   drawing .......... draw_sidebar (pane_sidebar.cpp), draw_list (pane_list.cpp),
//                      draw_reader (pane_reader.cpp)
//   scrolling ........ the list and the reader scroll with the wheel; the list
//                      keeps a selection moved elsewhere (keyboard) in view
//   avatars .......... pictures through the view's image store from the avatar
//                      service; initials while there is none or it fails

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/conversations/format.h"
#include "ui/panes/metrics.h"
#include "ui/panes/regions.h"
#include "ui/reader_page/html_page.h"
#include "ui/reader_page/notice_chip.h"
#include "ui/view/mail_view.h"
#include "zarn_ui/text_input.h"
#include "zarn_ui/theme.h"
#include "zarn_ui/widget.h"

namespace mail {

struct PaneOptions {
  // Scheme and host of the avatar service ("/avatar/{hash}?s=96&d=404" follows).
  std::string avatar_base = std::string(avatar_base_url);
  // The reader's web engine, made on the first HTML message; unset: the
  // litehtml engine, fetching pictures through the view's image store.
  HtmlPage::EngineFactory web_engine;
  // Opens a followed link outside the application; unset: the desktop's URL
  // opener. Its outcome is told in the status line.
  std::function<std::expected<void, std::string>(const std::string&)> open_link;
};

// A reader's attachment card: where it is and what it saves.
struct AttachmentRegion {
  zarn_ui::Rect rect;
  zarn_ui::Rect open_rect;  // opens the file; the rest of rect saves it
  Uuid message;
  std::size_t index = 0;
};

class Pane : public zarn_ui::Widget {
 public:
  Pane(PaneMode mode, SharedView view, zarn_ui::Theme theme, PaneOptions options = {});

  PaneMode mode() const { return mode_; }
  void set_avatar_base(std::string base) { options_.avatar_base = std::move(base); }
  const std::string& avatar_base() const { return options_.avatar_base; }

  // State for the shell and tests.
  const std::vector<Region>& regions() const { return regions_; }
  // The regions as they lie for the view state now (the last draw's may be
  // older), in window coordinates; for the accessibility tree's bounds.
  std::vector<Region> current_regions() const {
    return layout_regions(region_input(), view_->peek());
  }
  const std::vector<AttachmentRegion>& attachment_regions() const { return attachments_; }
  const std::optional<RowMetrics>& row_metrics() const { return metrics_; }
  const zarn_ui::TextInput* search_field() const { return search_ ? &*search_ : nullptr; }
  const HtmlPage& html_page() const { return html_; }
  // Where the page was last drawn (the HTML presentation), if it was.
  const std::optional<zarn_ui::Rect>& web_rect() const { return web_rect_; }
  const std::optional<NoticeChip>& notice_chip() const { return chip_; }
  float list_scroll() const { return list_scroll_; }
  float reader_scroll() const { return reader_scroll_; }
  float sidebar_scroll() const { return sidebar_scroll_; }
  bool swiping() const { return swipe_.swiping; }
  float swipe_offset() const { return swipe_.offset; }

  // Widget.
  std::string_view type_name() const override { return "mail::pane::Pane"; }
  bool build_layout(zarn_ui::LayoutContext& ctx) override;
  void apply_layout(const zarn_ui::Rect& bounds, zarn_ui::LayoutContext& ctx) override;
  void draw_with_presence(zarn_ui::DrawContext& ctx) override;
  void sync(zarn_ui::SyncContext& ctx) override;
  zarn_ui::EventResult handle_event(const zarn_ui::Event& event,
                                    zarn_ui::EventContext& ctx) override;
  zarn_ui::Rect bounds() const override { return bounds_; }
  zarn_ui::Widget* hit_test(zarn_ui::Point p) override {
    return bounds_.contains(p) ? this : nullptr;
  }
  // A pane with controls shown takes focus on Tab (and the list pane while
  // its search field is focused).
  bool focusable() const override;
  // The control with the keyboard ring, if the keyboard put one there.
  std::optional<Region> focus_ring() const { return ring_shown_ ? ring_ : std::nullopt; }
  zarn_ui::CursorShape cursor(zarn_ui::Point p) const override;
  std::optional<std::string> hover_help(zarn_ui::Point p) const override;
  std::optional<zarn_ui::Rect> text_caret_rect() const override;
  bool needs_animation_frame() const override;
  void frame_finished() override { animating_ = false; }

 private:
  struct Swipe {
    bool pressed = false;
    zarn_ui::Point press;
    std::optional<Region> row;
    bool swiping = false;
    Uuid id;
    float offset = 0;
  };

  RegionInput region_input() const;
  void rebuild_regions();

  // Drawing, one column each.
  void draw_sidebar(zarn_ui::DrawContext& ctx);
  void draw_list(zarn_ui::DrawContext& ctx);
  void draw_list_header(zarn_ui::DrawContext& ctx, const MailView& view);
  void draw_rows(zarn_ui::DrawContext& ctx, const MailView& view);
  void draw_row(zarn_ui::DrawContext& ctx, const MailView& view, const Region& row,
                std::size_t count);
  void draw_list_empty(zarn_ui::DrawContext& ctx, const MailView& view);
  void draw_reader(zarn_ui::DrawContext& ctx);
  // The messages of the open conversation, from `y`; false when something
  // was cut off at the bottom.
  bool draw_messages(zarn_ui::DrawContext& ctx, const MailView& view,
                     const std::vector<const MessageRecord*>& conversation, float y);
  float draw_attachments(zarn_ui::DrawContext& ctx, const MessageRecord& m, float y);
  void draw_avatar(zarn_ui::Painter& painter, zarn_ui::Point centre, float radius,
                   const MailView& view, std::string_view address, std::string initials,
                   std::uint32_t seed);

  // Input (pane_input.cpp).
  zarn_ui::EventResult search_key(const zarn_ui::Event& event, zarn_ui::EventContext& ctx);
  zarn_ui::EventResult press(const zarn_ui::PointerPress& press, zarn_ui::EventContext& ctx);
  void act(const Region& region);
  // What a press on `region` does to the view; `unfocus` asks for the search
  // field to lose focus afterwards.
  void act_on(const Region& region, MailView& view, bool& unfocus);
  void wheel(const zarn_ui::Wheel& wheel);
  // Keyboard focus (pane_focus.cpp).
  std::vector<Region> focus_stops() const;
  void focus_entered(const zarn_ui::FocusIn& in);
  void move_ring(std::optional<Region> to);
  zarn_ui::EventResult focus_key(const zarn_ui::KeyPress& key, zarn_ui::EventContext& ctx);
  void draw_focus_ring(zarn_ui::DrawContext& ctx) const;
  void focus_field(bool focus);
  // Query and selection follow the field's text.
  void field_changed();
  void keep_selection_in_view();
  // A new folder or query starts at the top; fewer rows pull the offset back.
  void clamp_list_scroll();
  void sync_field_text();

  PaneMode mode_;
  SharedView view_;
  zarn_ui::Theme theme_;
  PaneOptions options_;
  float scale_ = 1;
  zarn_ui::Rect bounds_{};
  std::optional<RowMetrics> metrics_;
  std::vector<Region> regions_;
  std::vector<AttachmentRegion> attachments_;
  std::optional<zarn_ui::TextInput> search_;
  HtmlPage html_;
  std::optional<NoticeChip> chip_;
  std::optional<zarn_ui::Rect> web_rect_;
  Swipe swipe_;
  bool animating_ = false;
  std::optional<Region> ring_;  // the control Tab reached, kept across relayouts
  bool ring_shown_ = false;     // hidden after a pointer press

  float list_scroll_ = 0;
  // The rows the scroll offset belongs to; other rows start at the top.
  FolderRole scrolled_folder_ = FolderRole::Inbox;
  std::string scrolled_query_;
  std::optional<Uuid> seen_selected_;  // the selection the list last kept in view
  float reader_scroll_ = 0;
  float sidebar_scroll_ = 0;
  bool reader_cut_ = false;  // the last draw did not reach the end of the conversation
  std::optional<Uuid> reader_for_;
};

}  // namespace mail
