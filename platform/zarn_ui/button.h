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

#include "zarn_ui/control.h"
#include "zarn_ui/icon.h"

namespace zarn_ui {

class TextRenderer;

enum class ButtonLook { Primary, Secondary, Destructive };

class Button : public Control {
 public:
  static constexpr float kHeight = 32;
  static constexpr float kPadding = 16;  // left and right of the content
  static constexpr float kIconSide = 16, kIconGap = 6;

  explicit Button(std::string label, Theme theme = Theme::dark());

  Button& with_look(ButtonLook look);
  Button& with_icon(IconKind icon);
  // The accessibility node id that semantic actions name.
  Button& with_id(std::string id) {
    set_id(std::move(id));
    return *this;
  }
  // Shown as a tooltip while the pointer rests on the button, and read as
  // its description.
  Button& with_help(std::string help) {
    set_help(std::move(help));
    return *this;
  }
  Button& on_press(std::function<void()> handler);

  const std::string& label() const { return label_; }
  void set_label(std::string label) { label_ = std::move(label); }
  ButtonLook look() const { return look_; }

  // The width that fits the label (and icon) with padding, and the height.
  float preferred_width(TextRenderer& text) const;
  float preferred_height() const { return kHeight * theme_.ui_scale; }

  // Runs the press handler, as a click or Enter would (nothing when disabled).
  void press();

  std::string_view type_name() const override { return "zarn_ui::Button"; }
  void draw_with_presence(DrawContext& ctx) override;
  AccessNode accessibility() const override;

 protected:
  void activate() override { press(); }
  // Enter or Space, without modifiers.
  bool activates_on(const KeyPress& key) const override;

 private:
  struct Colours {
    Color fill, text, border;
  };
  Colours colours() const;

  std::string label_;
  ButtonLook look_ = ButtonLook::Secondary;
  std::optional<IconKind> icon_;
  std::function<void()> on_press_;
};

}  // namespace zarn_ui
