#pragma once
// A modal panel over the window: while open it dims everything behind it,
// shows its content in a panel (centred, or placed), and takes all input
// (Widget::modal_rect), so nothing behind it hears the pointer or the keys.
//
//   Escape ............. closes it; on_close(CloseReason::Escape)
//   press outside ...... a primary press on the dimmed area is a dismissing
//                        press: on_outside_press hears of it, and unless told
//                        otherwise the frame closes (CloseReason::PressOutside)
//   focus .............. the frame loop moves focus to the panel's first
//                        focusable widget when it opens and back when it closes
//
// The owner lays the frame out over the area it dims (usually the window)
// and draws it after what lies behind.

#include <functional>
#include <optional>
#include <string>

#include "zarn_ui/theme.h"
#include "zarn_ui/widget.h"

namespace zarn_ui {

class ModalFrame : public Widget {
 public:
  enum class CloseReason { Escape, PressOutside };

  explicit ModalFrame(WidgetBox content, Theme theme = Theme::dark());

  // The dialog's name for assistive technologies.
  ModalFrame& with_title(std::string title);
  // The panel's size (kept within the frame, less a margin); centred unless
  // placed with its top-left corner at `origin`.
  ModalFrame& with_panel_size(Size size);
  ModalFrame& with_panel_origin(std::optional<Point> origin);
  ModalFrame& on_close(std::function<void(CloseReason)> handler);
  ModalFrame& on_outside_press(std::function<void(Point)> handler);
  // Whether a press outside the panel closes the frame (the default); when
  // not, it is still reported through on_outside_press.
  ModalFrame& closes_on_outside_press(bool closes);

  void open() { open_ = true; }
  // Closes without calling on_close (the owner knows).
  void close() { open_ = false; }
  bool is_open() const { return open_; }
  Rect panel_rect() const { return panel_; }
  Widget* content() { return content_.get(); }

  std::string_view type_name() const override { return "zarn_ui::ModalFrame"; }
  void sync(SyncContext& ctx) override;
  bool build_layout(LayoutContext& ctx) override;
  void apply_layout(const Rect& bounds, LayoutContext& ctx) override;
  void draw_with_presence(DrawContext& ctx) override;
  EventResult handle_event(const Event& event, EventContext& ctx) override;
  Rect bounds() const override { return bounds_; }
  Widget* hit_test(Point p) override;
  std::optional<Rect> modal_rect() const override;
  std::size_t child_count() const override { return open_ && content_ ? 1 : 0; }
  Widget* child_at(std::size_t index) override;
  AccessNode accessibility() const override;
  bool perform_semantic_action(std::string_view node_id, SemanticAction action,
                               std::string_view value, SyncContext& ctx) override;
  bool needs_idle_sync() const override;
  bool needs_animation_frame() const override;
  std::optional<Instant> next_wake_up() const override;

 private:
  void dismiss(CloseReason reason, EventContext& ctx);

  WidgetBox content_;
  Theme theme_;
  std::string title_;
  Size panel_size_{420, 240};
  std::optional<Point> panel_origin_;
  std::function<void(CloseReason)> on_close_;
  std::function<void(Point)> on_outside_press_;
  bool closes_on_outside_press_ = true;
  bool open_ = false;
  Rect bounds_{}, panel_{};
};

}  // namespace zarn_ui
