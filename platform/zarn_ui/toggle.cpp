#include "zarn_ui/toggle.h"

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
    : label_(std::move(label)), on_(on), theme_(theme) {}

Toggle& Toggle::with_id(std::string id) {
  id_ = std::move(id);
  return *this;
}
Toggle& Toggle::with_help(std::string help) {
  help_ = std::move(help);
  return *this;
}
Toggle& Toggle::on_change(std::function<void(bool)> handler) {
  on_change_ = std::move(handler);
  return *this;
}

void Toggle::set_enabled(bool enabled) {
  enabled_ = enabled;
  if (!enabled_) tracker_.reset();
}

float Toggle::preferred_width(TextRenderer& text) const {
  const float label = label_.empty() ? 0 : kGap + text.measure(label_, label_style(theme_, {}));
  return std::ceil(kTrackWidth + label + 4);
}

Rect Toggle::track_rect() const {
  return Rect::xywh(bounds_.left + 2, bounds_.center().y - kTrackHeight / 2, kTrackWidth,
                    kTrackHeight);
}

void Toggle::flip() {
  if (!enabled_) return;
  on_ = !on_;
  if (on_change_) on_change_(on_);
}

void Toggle::apply_layout(const Rect& bounds, LayoutContext& /*ctx*/) {
  bounds_ = bounds;
}

void Toggle::draw_with_presence(DrawContext& ctx) {
  if (bounds_.empty()) return;
  Painter& p = ctx.painter;
  const ColorTokens& c = theme_.colors;
  const float alpha = enabled_ ? 1.0f : 0.4f;
  const Rect track = track_rect();
  Color fill = on_ ? c.accent : c.surface_sunken;
  if (tracker_.hovered() && enabled_) fill = on_ ? Color::hex(0x86a0ff) : c.hover;
  p.fill_rounded_rect(track, track.height() / 2, fill.with_alpha(alpha));
  if (!on_) p.stroke_rounded_rect(track.inset(0.5f), track.height() / 2, c.border, 1);
  const float knob = kTrackHeight - 6;
  const float x = on_ ? track.right - 3 - knob : track.left + 3;
  const Color knob_colour = on_ ? c.accent_text : c.text_muted;
  p.fill_ellipse(Rect::xywh(x, track.top + 3, knob, knob), knob_colour.with_alpha(alpha));
  if (focused_ && enabled_) {
    p.stroke_rounded_rect(track.inset(-3), track.height() / 2 + 3, c.accent.with_alpha(0.7f), 2);
  }
  if (!label_.empty()) {
    TextRenderer& text = p.text();
    const TextStyle style = label_style(theme_, enabled_ ? c.text : c.text_faint);
    const float left = track.right + kGap;
    text.draw_elided(p, label_,
                     {left, bounds_.top + (bounds_.height() - text.line_height(style)) / 2},
                     std::max(bounds_.right - left, 0.0f), style);
  }
}

EventResult Toggle::handle_event(const Event& event, EventContext& ctx) {
  if (std::holds_alternative<FocusIn>(event)) {
    focused_ = true;
    return EventResult::Handled;
  }
  if (std::holds_alternative<FocusOut>(event)) {
    focused_ = false;
    tracker_.reset();
    return EventResult::Handled;
  }
  if (!enabled_) return EventResult::Ignored;
  if (const auto* key = std::get_if<KeyPress>(&event)) {
    if (key->key != Key::Space || key->mods.any()) return EventResult::Ignored;
    flip();
    ctx.request_layout = true;
    return EventResult::Handled;
  }
  if (std::holds_alternative<Wheel>(event)) return EventResult::Ignored;
  if (event_position(event) == nullptr && !std::holds_alternative<PointerLeave>(event)) {
    return EventResult::Ignored;
  }
  const bool was_hovered = tracker_.hovered();
  if (tracker_.feed(event, bounds_)) {
    flip();
    ctx.request_layout = true;
    return EventResult::Handled;
  }
  if (std::holds_alternative<PointerPress>(event) ||
      std::holds_alternative<PointerRelease>(event)) {
    return EventResult::Handled;
  }
  if (tracker_.hovered() != was_hovered) ctx.request_paint = true;
  return EventResult::Ignored;
}

AccessNode Toggle::accessibility() const {
  AccessNode node(AccessRole::Toggle, label_);
  if (!id_.empty()) node.with_id(id_);
  if (help_) node.with_description(*help_);
  node.checked = on_;
  node.focused = focused_;
  node.disabled = !enabled_;
  node.with_bounds(bounds_);
  return node;
}

bool Toggle::perform_semantic_action(std::string_view node_id, SemanticAction action,
                                     std::string_view /*value*/, SyncContext& ctx) {
  if (id_.empty() || node_id != id_ || !enabled_) return false;
  if (action == SemanticAction::Activate) {
    flip();
    return true;
  }
  if (action == SemanticAction::Focus) {
    ctx.focus_request = this;
    return true;
  }
  return false;
}

}  // namespace zarn_ui
