/*
 * Implements the segmented control: the bounds are cut into equal-width segments, and the one at
 * selected_ is filled with the accent colour. Keys, pointer clicks and semantic Activate all go
 * through choose(), which changes selected_ and calls on_change only when the choice really
 * changes; set_selected changes it without the handler. A left press arms the segment under it,
 * and the release chooses a segment only when it lands on that same segment. hovered_ follows the
 * pointer for painting, and the accessibility tree names each segment from the group id and its
 * index.
 */
#include "zarn_ui/toggle_group.h"

#include <cmath>

#include "zarn_ui/painter.h"
#include "zarn_ui/text.h"

namespace zarn_ui {

namespace {
TextStyle segment_style(const Theme& theme, Color colour, bool chosen) {
  return TextStyle{.size = theme.text(theme.type.label), .weight = chosen ? 2 : 1, .color = colour};
}
}  // namespace

ToggleGroup::ToggleGroup(std::vector<std::string> segments, std::size_t selected, Theme theme)
    : segments_(std::move(segments)),
      selected_(segments_.empty() ? 0 : std::min(selected, segments_.size() - 1)),
      theme_(theme) {}

ToggleGroup& ToggleGroup::with_label(std::string label) {
  label_ = std::move(label);
  return *this;
}
ToggleGroup& ToggleGroup::with_id(std::string id) {
  id_ = std::move(id);
  return *this;
}
ToggleGroup& ToggleGroup::on_change(std::function<void(std::size_t)> handler) {
  on_change_ = std::move(handler);
  return *this;
}

bool ToggleGroup::set_selected(std::size_t index) {
  // Choosing the current index again returns true, and on_change is never called here.
  if (index >= segments_.size()) return false;
  selected_ = index;
  return true;
}

bool ToggleGroup::choose(std::size_t index) {
  // Returning false for the current index keeps on_change from firing and lets callers skip a
  // relayout.
  if (index >= segments_.size() || index == selected_) return false;
  selected_ = index;
  if (on_change_) on_change_(index);
  return true;
}

Rect ToggleGroup::segment_rect(std::size_t i) const {
  if (i >= segments_.size()) return {};
  // Width 100 with 3 segments gives w = 33.33; the last segment ends at bounds_.right itself, so
  // rounding leaves no gap at the end.
  const float w = bounds_.width() / static_cast<float>(segments_.size());
  return {bounds_.left + w * static_cast<float>(i), bounds_.top,
          i + 1 == segments_.size() ? bounds_.right : bounds_.left + w * static_cast<float>(i + 1),
          bounds_.bottom};
}

std::optional<std::size_t> ToggleGroup::segment_at(Point p) const {
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    // Returns the lowest index whose rectangle contains the point.
    if (segment_rect(i).contains(p)) return i;
  }
  return std::nullopt;
}

float ToggleGroup::preferred_width(TextRenderer& text) const {
  float widest = 0;
  for (const std::string& s : segments_) {
    // Each label is measured at the chosen weight, so the widest one still fits when it is chosen.
    widest = std::max(widest, text.measure(s, segment_style(theme_, {}, true)));
  }
  // Every segment gets the widest label plus padding on both sides: widest 40 with 3 segments
  // gives ceil((40 + 28) * 3) = 204.
  return std::ceil((widest + 2 * kSegmentPadding) * static_cast<float>(segments_.size()));
}

void ToggleGroup::apply_layout(const Rect& bounds, LayoutContext& /*ctx*/) {
  bounds_ = bounds;
}

void ToggleGroup::draw_with_presence(DrawContext& ctx) {
  if (bounds_.empty()) return;
  Painter& p = ctx.painter;
  TextRenderer& text = p.text();
  const ColorTokens& c = theme_.colors;
  const float radius = theme_.spacing.radius_small;
  p.fill_rounded_rect(bounds_, radius, c.surface_sunken);
  p.stroke_rounded_rect(bounds_.inset(0.5f), radius, c.border, 1);
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const Rect r = segment_rect(i);
    const bool chosen = i == selected_;
    if (chosen) {
      // Inset by 2 with the radius cut by 2, the highlight nests inside the outer rounded border.
      p.fill_rounded_rect(r.inset(2), radius - 2, c.accent);
    } else if (hovered_ == i) {
      p.fill_rounded_rect(r.inset(2), radius - 2, c.hover);
    }
    // The divider at segment i's right edge is drawn only when neither i nor i + 1 is chosen, so
    // no line touches the chosen highlight.
    if (!chosen && i + 1 < segments_.size() && i + 1 != selected_) {
      p.line({r.right, r.top + 7}, {r.right, r.bottom - 7}, c.separator, 1, LineCap::Butt);
    }
    const TextStyle style = segment_style(theme_, chosen ? c.accent_text : c.text_muted, chosen);
    const float lh = text.line_height(style);
    // The label keeps 6 clear on each side, hence the width minus 12.
    text.draw_elided(p, segments_[i], {r.left + 6, r.top + (r.height() - lh) / 2},
                     std::max(r.width() - 12, 0.0f), style, Align::Center);
  }
  // The ring is 3 outside the bounds with its radius grown by 3, so its corners follow the
  // border's.
  if (focused_) p.stroke_rounded_rect(bounds_.inset(-3), radius + 3, c.accent.with_alpha(0.7f), 2);
}

EventResult ToggleGroup::handle_event(const Event& event, EventContext& ctx) {
  if (segments_.empty()) return EventResult::Ignored;
  const std::size_t n = segments_.size();
  if (std::holds_alternative<FocusIn>(event) || std::holds_alternative<FocusOut>(event)) {
    focused_ = std::holds_alternative<FocusIn>(event);
    return EventResult::Handled;
  }
  if (const auto* key = std::get_if<KeyPress>(&event)) {
    // Keys with modifiers go to the parent.
    if (key->mods.any()) return EventResult::Ignored;
    std::size_t next = selected_;
    switch (key->key) {
      case Key::Left:
      case Key::Up:
        // Adding n before subtracting keeps the unsigned value from wrapping below zero: selected
        // 0 of 3 gives (0 + 3 - 1) % 3 = 2.
        next = (selected_ + n - 1) % n;
        break;
      case Key::Right:
      case Key::Down:
        next = (selected_ + 1) % n;
        break;
      case Key::Home:
        next = 0;
        break;
      case Key::End:
        next = n - 1;
        break;
      default:
        return EventResult::Ignored;
    }
    // The key counts as handled even when the choice is unchanged, such as Home on the first
    // segment.
    if (choose(next)) ctx.request_layout = true;
    return EventResult::Handled;
  }
  if (const auto* press = std::get_if<PointerPress>(&event)) {
    if (press->button == PointerButton::Left) armed_ = segment_at(press->pos);
    return EventResult::Handled;
  }
  if (const auto* release = std::get_if<PointerRelease>(&event)) {
    if (release->button != PointerButton::Left) return EventResult::Handled;
    const auto hit = segment_at(release->pos);
    // A release outside every segment gives no hit and chooses nothing; armed_ is cleared after
    // every left release.
    if (armed_ && hit == armed_ && choose(*hit)) ctx.request_layout = true;
    armed_.reset();
    return EventResult::Handled;
  }
  const auto before = hovered_;
  if (const auto* move = std::get_if<PointerMove>(&event)) hovered_ = segment_at(move->pos);
  if (const auto* enter = std::get_if<PointerEnter>(&event)) hovered_ = segment_at(enter->pos);
  if (std::holds_alternative<PointerLeave>(event)) hovered_.reset();
  // Hover changes only repaint, and these events are returned as ignored.
  if (hovered_ != before) ctx.request_paint = true;
  return EventResult::Ignored;
}

std::string ToggleGroup::segment_id(std::size_t i) const {
  // An id "density" gives segment ids "density.0", "density.1" and so on.
  return id_ + "." + std::to_string(i);
}

AccessNode ToggleGroup::accessibility() const {
  AccessNode group(AccessRole::RadioGroup, label_);
  if (!id_.empty()) group.with_id(id_);
  group.with_bounds(bounds_);
  std::vector<AccessNode> buttons;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    AccessNode b(AccessRole::RadioButton, segments_[i]);
    if (!id_.empty()) b.with_id(segment_id(i));
    b.checked = i == selected_;
    b.selected = i == selected_;
    // Focus is reported on the chosen button, as the group is a single Tab stop.
    b.focused = focused_ && i == selected_;
    b.with_bounds(segment_rect(i));
    buttons.push_back(std::move(b));
  }
  group.with_children(std::move(buttons));
  return group;
}

bool ToggleGroup::perform_semantic_action(std::string_view node_id, SemanticAction action,
                                          std::string_view /*value*/, SyncContext& ctx) {
  // Without an id no node can be named, so no action is taken.
  if (id_.empty()) return false;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (node_id != segment_id(i)) continue;
    if (action == SemanticAction::Activate) {
      // Activate reports success even when the segment was already chosen; other actions on a
      // segment return false.
      choose(i);
      return true;
    }
    if (action == SemanticAction::Focus) {
      ctx.focus_request = this;
      return true;
    }
    return false;
  }
  // Only Focus is taken on the group node itself.
  if (node_id == id_ && action == SemanticAction::Focus) {
    ctx.focus_request = this;
    return true;
  }
  return false;
}

}  // namespace zarn_ui
