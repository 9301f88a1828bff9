#pragma once
// A push button: a label (and optionally an icon) in one of three looks.
//
//   pointer ........ activates on a primary click: press and release inside
//                    (a drag out and a release outside does nothing); hand
//                    cursor; hover and pressed looks
//   keyboard ....... focusable; Enter or Space activates while it has focus
//   disabled ....... drawn faint, takes neither focus nor input
//   accessibility .. a button node named by the label, with the hover help
//                    as description; "press" (Activate) presses it
//
//   auto send = std::make_unique<Button>("Send", theme);
//   send->with_look(ButtonLook::Primary).with_id("compose.send").on_press([&] { … });

#include <functional>
#include <optional>
#include <string>

#include "zarn_ui/icon.h"
#include "zarn_ui/press_tracker.h"
#include "zarn_ui/theme.h"
#include "zarn_ui/widget.h"

namespace zarn_ui {

class TextRenderer;

enum class ButtonLook { Primary, Secondary, Destructive };

class Button : public Widget {
 public:
  static constexpr float kHeight = 32;
  static constexpr float kPadding = 16;  // left and right of the content
  static constexpr float kIconSide = 16, kIconGap = 6;

  explicit Button(std::string label, Theme theme = Theme::dark());

  Button& with_look(ButtonLook look);
  Button& with_icon(IconKind icon);
  // The accessibility node id that semantic actions name.
  Button& with_id(std::string id);
  // Shown as a tooltip while the pointer rests on the button, and read as
  // its description.
  Button& with_help(std::string help);
  Button& on_press(std::function<void()> handler);

  const std::string& label() const { return label_; }
  void set_label(std::string label) { label_ = std::move(label); }
  ButtonLook look() const { return look_; }
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled);
  bool pressed() const { return tracker_.pressed(); }
  bool hovered() const { return tracker_.hovered(); }
  bool has_focus() const { return focused_; }

  // The width that fits the label (and icon) with padding, and the height.
  float preferred_width(TextRenderer& text) const;
  float preferred_height() const { return kHeight * theme_.ui_scale; }

  // Runs the press handler, as a click or Enter would (nothing when disabled).
  void press();

  std::string_view type_name() const override { return "zarn_ui::Button"; }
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
  struct Colours {
    Color fill, text, border;
  };
  Colours colours() const;

  std::string label_;
  Theme theme_;
  ButtonLook look_ = ButtonLook::Secondary;
  std::optional<IconKind> icon_;
  std::string id_;
  std::optional<std::string> help_;
  std::function<void()> on_press_;
  bool enabled_ = true;
  bool focused_ = false;
  PressTracker tracker_;
  Rect bounds_{};
};

}  // namespace zarn_ui
