#pragma once
// An on/off switch with its label beside it.
//
//   pointer ........ a primary click anywhere on it flips it (press and
//                    release inside, as a button)
//   keyboard ....... focusable; Space flips it
//   accessibility .. a toggle node (an on/off switch) named by the label,
//                    `checked` while on; Activate flips it

#include <functional>
#include <optional>
#include <string>

#include "zarn_ui/press_tracker.h"
#include "zarn_ui/theme.h"
#include "zarn_ui/widget.h"

namespace zarn_ui {

class TextRenderer;

class Toggle : public Widget {
 public:
  static constexpr float kTrackWidth = 34, kTrackHeight = 20, kGap = 10;

  Toggle(std::string label, bool on, Theme theme = Theme::dark());

  Toggle& with_id(std::string id);
  Toggle& with_help(std::string help);
  // Called with the new state after the user flips it (not after set_on).
  Toggle& on_change(std::function<void(bool)> handler);

  bool on() const { return on_; }
  void set_on(bool on) { on_ = on; }
  const std::string& label() const { return label_; }
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled);

  float preferred_width(TextRenderer& text) const;
  float preferred_height() const { return 28 * theme_.ui_scale; }
  // The switch's track, at the start of the bounds.
  Rect track_rect() const;

  // Flips it as the user would (nothing when disabled).
  void flip();

  std::string_view type_name() const override { return "zarn_ui::Toggle"; }
  void apply_layout(const Rect& bounds, LayoutContext& ctx) override;
  void draw_with_presence(DrawContext& ctx) override;
  EventResult handle_event(const Event& event, EventContext& ctx) override;
  Rect bounds() const override { return bounds_; }
  Widget* hit_test(Point p) override { return bounds_.contains(p) ? this : nullptr; }
  bool focusable() const override { return enabled_; }
  CursorShape cursor(Point /*p*/) const override {
    return enabled_ ? CursorShape::Hand : CursorShape::Arrow;
  }
  std::optional<std::string> hover_help(Point /*p*/) const override { return help_; }
  AccessNode accessibility() const override;
  bool perform_semantic_action(std::string_view node_id, SemanticAction action,
                               std::string_view value, SyncContext& ctx) override;

 private:
  std::string label_;
  bool on_;
  Theme theme_;
  std::string id_;
  std::optional<std::string> help_;
  std::function<void(bool)> on_change_;
  bool enabled_ = true;
  bool focused_ = false;
  PressTracker tracker_;
  Rect bounds_{};
};

}  // namespace zarn_ui
