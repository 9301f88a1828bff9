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

#include "zarn_ui/control.h"

namespace zarn_ui {

class TextRenderer;

class Toggle : public Control {
 public:
  static constexpr float kTrackWidth = 34, kTrackHeight = 20, kGap = 10;

  Toggle(std::string label, bool on, Theme theme = Theme::dark());

  Toggle& with_id(std::string id) {
    set_id(std::move(id));
    return *this;
  }
  Toggle& with_help(std::string help) {
    set_help(std::move(help));
    return *this;
  }
  // Called with the new state after the user flips it (not after set_on).
  Toggle& on_change(std::function<void(bool)> handler);

  bool on() const { return on_; }
  void set_on(bool on) { on_ = on; }
  const std::string& label() const { return label_; }

  float preferred_width(TextRenderer& text) const;
  float preferred_height() const { return 28 * theme_.ui_scale; }
  // The switch's track, at the start of the bounds.
  Rect track_rect() const;

  // Flips it as the user would (nothing when disabled).
  void flip();

  std::string_view type_name() const override { return "zarn_ui::Toggle"; }
  void draw_with_presence(DrawContext& ctx) override;
  AccessNode accessibility() const override;

 protected:
  void activate() override { flip(); }
  // Space, without modifiers.
  bool activates_on(const KeyPress& key) const override;

 private:
  std::string label_;
  bool on_;
  std::function<void(bool)> on_change_;
};

}  // namespace zarn_ui
