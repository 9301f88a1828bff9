/*
 * Measures and draws the on/off switch: a rounded track near the left edge of the bounds, a knob
 * that sits at the track's right end while on and its left end while off, and the label after a
 * gap. The state changes through flip(), which activate() forwards to and which does nothing while
 * disabled; set_on changes the state without calling on_change.
 */
#include "zarn_ui/toggle.h"

#include "zarn_ui/focus_ring.h"

#include <cmath>

#include "zarn_ui/painter.h"
#include "zarn_ui/text.h"

namespace zarn_ui {

namespace {
TextStyle label_style(const Theme& theme, Color colour) {
  return TextStyle{.size = theme.text(theme.type.body), .color = colour};
}
}  // namespace

Toggle::Toggle(std::string label, bool on, Theme theme)
    : Control(theme), label_(std::move(label)), on_(on) {}

Toggle& Toggle::on_change(std::function<void(bool)> handler) {
  on_change_ = std::move(handler);
  return *this;
}

float Toggle::preferred_width(TextRenderer& text) const {
  // With no label this is ceil(34 + 4) = 38; a label 50.3 wide gives ceil(34 + 10 + 50.3 + 4) =
  // 99.
  const float label = label_.empty() ? 0 : kGap + text.measure(label_, label_style(theme_, {}));
  return std::ceil(kTrackWidth + label + 4);
}

Rect Toggle::track_rect() const {
  // The track is 2 in from the left and centred vertically: with bounds top 0 and height 28, its
  // top is 14 - 10 = 4.
  return Rect::xywh(bounds_.left + 2, bounds_.center().y - kTrackHeight / 2, kTrackWidth,
                    kTrackHeight);
}

void Toggle::flip() {
  if (!enabled_) return;
  // The handler gets the new state, and only after a flip while enabled.
  on_ = !on_;
  if (on_change_) on_change_(on_);
}

void Toggle::draw_with_presence(DrawContext& ctx) {
  if (bounds_.empty()) return;
  Painter& p = ctx.painter;
  const ColorTokens& c = theme_.colors;
  // Disabled fades the track fill and the knob to 40%; the border keeps full colour.
  const float alpha = enabled_ ? 1.0f : 0.4f;
  const Rect track = track_rect();
  Color fill = on_ ? c.accent : c.surface_sunken;
  if (tracker_.hovered() && enabled_) fill = on_ ? Color::hex(0x86a0ff) : c.hover;
  p.fill_rounded_rect(track, track.height() / 2, fill.with_alpha(alpha));
  // The outline is drawn only while off, when the fill is the sunken surface.
  if (!on_) p.stroke_rounded_rect(track.inset(0.5f), track.height() / 2, c.border, 1);
  const float knob = kTrackHeight - 6;
  // The knob is 14 across, 3 in from the track's top and ends: with the track's left at 2, it sits
  // at x = 5 while off and x = 36 - 3 - 14 = 19 while on.
  const float x = on_ ? track.right - 3 - knob : track.left + 3;
  const Color knob_colour = on_ ? c.accent_text : c.text_muted;
  p.fill_ellipse(Rect::xywh(x, track.top + 3, knob, knob), knob_colour.with_alpha(alpha));
  if (focused_ && enabled_) {
    draw_focus_ring(p, track, track.height() / 2, theme_);
  }
  if (!label_.empty()) {
    TextRenderer& text = p.text();
    const TextStyle style = label_style(theme_, enabled_ ? c.text : c.text_faint);
    // The label starts kGap after the track and is elided to the width left in the bounds, never
    // below zero.
    const float left = track.right + kGap;
    text.draw_elided(p, label_,
                     {left, bounds_.top + (bounds_.height() - text.line_height(style)) / 2},
                     std::max(bounds_.right - left, 0.0f), style);
  }
}

bool Toggle::activates_on(const KeyPress& key) const {
  // Any modifier stops activation, so combinations such as Ctrl+Space are left to other handlers.
  return key.key == Key::Space && !key.mods.any();
}

AccessNode Toggle::accessibility() const {
  AccessNode node = control_node(AccessRole::Toggle, label_);
  node.checked = on_;
  return node;
}

}  // namespace zarn_ui
