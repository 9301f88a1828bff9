/*
 * Implements the push button. colours() picks fill, text and border colours from the look and from
 * the hover and press state kept in Control's tracker. draw_with_presence paints the background,
 * the border, the focus ring, the icon and the elided label, all centred. Clicks, keys and
 * semantic actions reach the button through Control, which calls activate and so press. The key
 * test here accepts only Enter or Space with no modifiers.
 */
#include "zarn_ui/button.h"

#include "zarn_ui/focus_ring.h"

#include <cmath>

#include "zarn_ui/painter.h"
#include "zarn_ui/text.h"

namespace zarn_ui {

namespace {

// Linear interpolation per channel, truncated toward zero: t = 0 gives a and t = 1 gives b. For
// example, a channel of 200 mixed toward 0 at 0.18 gives 200 - 36 = 164.
Color mix(Color a, Color b, float t) {
  auto channel = [t](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(static_cast<float>(x) + (static_cast<float>(y) - x) * t);
  };
  return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a)};
}

TextStyle label_style(const Theme& theme, Color colour) {
  return TextStyle{.size = theme.text(theme.type.body), .weight = 2, .color = colour};
}

}  // namespace

Button::Button(std::string label, Theme theme) : Control(theme), label_(std::move(label)) {}

Button& Button::with_look(ButtonLook look) {
  look_ = look;
  return *this;
}
Button& Button::with_icon(IconKind icon) {
  icon_ = icon;
  return *this;
}
Button& Button::on_press(std::function<void()> handler) {
  on_press_ = std::move(handler);
  return *this;
}

// Measured with a default colour, since colour does not change the width, then rounded up.
// Example: a 40.3-wide label with an icon gives 40.3 + 32 + 16 + 6 = 94.3, which becomes 95.
float Button::preferred_width(TextRenderer& text) const {
  float w = text.measure(label_, label_style(theme_, {})) + 2 * kPadding;
  if (icon_) w += kIconSide + (label_.empty() ? 0 : kIconGap);
  return std::ceil(w);
}

// Does nothing while the button is disabled or has no handler.
void Button::press() {
  if (enabled_ && on_press_) on_press_();
}

// Primary and Destructive use their fill colour as the border; Secondary uses a raised surface
// with a separate border colour.
Button::Colours Button::colours() const {
  const ColorTokens& c = theme_.colors;
  Colours out;
  switch (look_) {
    case ButtonLook::Primary:
      out = {c.accent, c.accent_text, c.accent};
      break;
    case ButtonLook::Destructive:
      out = {c.error, c.accent_text, c.error};
      break;
    case ButtonLook::Secondary:
      out = {c.surface_raised, c.text, c.border};
      break;
  }
  // A disabled button ignores hover and press and is drawn at 35% alpha with faint text.
  if (!enabled_) {
    return {out.fill.with_alpha(0.35f), c.text_faint, out.border.with_alpha(0.35f)};
  }
  const bool filled = look_ != ButtonLook::Secondary;
  // Pressed takes precedence over hover. Filled looks darken 18% toward black when pressed and
  // lighten 14% toward white on hover; Secondary switches to the sunken and hover surface tokens
  // instead.
  if (tracker_.pressed()) {
    out.fill = filled ? mix(out.fill, Color::hex(0x000000), 0.18f) : c.surface_sunken;
  } else if (tracker_.hovered()) {
    out.fill = filled ? mix(out.fill, Color::hex(0xffffff), 0.14f) : c.hover;
  }
  return out;
}

void Button::draw_with_presence(DrawContext& ctx) {
  // Nothing is drawn before layout has given the button a non-empty area.
  if (bounds_.empty()) return;
  Painter& p = ctx.painter;
  TextRenderer& text = p.text();
  const float radius = theme_.spacing.radius_small;
  const Colours colour = colours();
  p.fill_rounded_rect(bounds_, radius, colour.fill);
  // Inset by half the stroke width so the 1-unit border stays inside the bounds.
  if (look_ == ButtonLook::Secondary)
    p.stroke_rounded_rect(bounds_.inset(0.5f), radius, colour.border, 1);
  if (focused_ && enabled_) {
    draw_focus_ring(p, bounds_, radius, theme_);
  }

  const TextStyle style = label_style(theme_, colour.text);
  const float label_width = label_.empty() ? 0 : text.measure(label_, style);
  const float icon_width = icon_ ? kIconSide + (label_.empty() ? 0 : kIconGap) : 0;
  const float room = bounds_.width() - 2 * kPadding;
  // Content is clamped to the space between the paddings and centred. Example: 100 wide bounds and
  // a 90-wide label with no icon give room 68 and content 68, so x is left + 16 and the label is
  // elided.
  const float content = std::min(label_width + icon_width, std::max(room, 0.0f));
  float x = bounds_.left + (bounds_.width() - content) / 2;
  if (icon_) {
    Icon::draw(p, *icon_, Rect::xywh(x, bounds_.center().y - kIconSide / 2, kIconSide, kIconSide),
               colour.text);
    // The label starts after the icon and its gap.
    x += icon_width;
  }
  if (!label_.empty()) {
    const float lh = text.line_height(style);
    // The label gets whatever width is left after the icon, and draw_elided shortens it to fit
    // that width.
    text.draw_elided(p, label_, {x, bounds_.top + (bounds_.height() - lh) / 2},
                     std::max(content - icon_width, 0.0f), style);
  }
}

bool Button::activates_on(const KeyPress& key) const {
  return (key.key == Key::Enter || key.key == Key::Space) && !key.mods.any();
}

AccessNode Button::accessibility() const {
  return control_node(AccessRole::Button, label_);
}

}  // namespace zarn_ui
