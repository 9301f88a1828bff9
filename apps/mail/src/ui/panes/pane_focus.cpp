// Keyboard focus inside a pane: Tab and Shift-Tab walk the pane's controls in
// reading order (the list's search field among them), Enter or Space presses
// the one with the ring, and Tab past the last hands focus to the next pane.
// Message rows are not stops: the selection keys move through them. A pointer
// press hides the ring until the keyboard moves it again.
#include <algorithm>

#include "ui/panes/pane.h"
#include "zarn_ui/focus_ring.h"
#include "zarn_ui/painter.h"

namespace mail {

namespace {

using zarn_ui::EventResult;

bool is_stop(RegionKind kind) {
  switch (kind) {
    case RegionKind::MessageRow:
    case RegionKind::RowStar:
      return false;
    default:
      return true;
  }
}

bool same_control(const Region& a, const Region& b) {
  return a.kind == b.kind && a.index == b.index && a.role == b.role && a.message == b.message;
}

}  // namespace

std::vector<Region> Pane::focus_stops() const {
  std::vector<Region> stops;
  for (const Region& r : regions_) {
    // Toolbar buttons act on the selection; without one they are not shown.
    if (is_stop(r.kind) && !r.rect.intersected(bounds_).empty()) stops.push_back(r);
  }
  // Reading order: lines from the top (a control whose middle lies within the
  // line's first control joins its line), each line from the left.
  std::stable_sort(stops.begin(), stops.end(),
                   [](const Region& a, const Region& b) { return a.rect.top < b.rect.top; });
  for (std::size_t start = 0; start < stops.size();) {
    const zarn_ui::Rect& first = stops[start].rect;
    std::size_t end = start + 1;
    while (end < stops.size() && stops[end].rect.center().y < first.bottom) ++end;
    std::stable_sort(stops.begin() + static_cast<std::ptrdiff_t>(start),
                     stops.begin() + static_cast<std::ptrdiff_t>(end),
                     [](const Region& a, const Region& b) { return a.rect.left < b.rect.left; });
    start = end;
  }
  return stops;
}

bool Pane::focusable() const {
  if (search_ && search_->focused()) return true;
  if (bounds_.empty()) return false;
  return std::any_of(regions_.begin(), regions_.end(), [&](const Region& r) {
    return is_stop(r.kind) && !r.rect.intersected(bounds_).empty();
  });
}

void Pane::focus_entered(const zarn_ui::FocusIn& in) {
  if (in.reason != zarn_ui::FocusReason::Tab) {
    // A press or a request put focus here: the field, if it was the field.
    ring_shown_ = false;
    ring_.reset();
    if (search_ && search_->focused()) {
      for (const Region& r : regions_) {
        if (r.kind == RegionKind::SearchField) ring_ = r;
      }
    }
    return;
  }
  rebuild_regions();
  const auto stops = focus_stops();
  if (stops.empty()) return;
  move_ring(in.backwards ? stops.back() : stops.front());
}

void Pane::move_ring(std::optional<Region> to) {
  ring_ = std::move(to);
  ring_shown_ = ring_.has_value();
  const bool field = ring_ && ring_->kind == RegionKind::SearchField;
  if (field && search_ && !search_->focused()) {
    focus_field(true);
    search_->select_all();
  } else if (!field && search_ && search_->focused()) {
    focus_field(false);
  }
}

EventResult Pane::focus_key(const zarn_ui::KeyPress& key, zarn_ui::EventContext& ctx) {
  const bool chord = key.mods.ctrl || key.mods.alt || key.mods.command;
  if (key.key == zarn_ui::Key::Tab && !chord) {
    rebuild_regions();
    const auto stops = focus_stops();
    const auto at = ring_ ? std::find_if(stops.begin(), stops.end(),
                                         [&](const Region& r) { return same_control(r, *ring_); })
                          : stops.end();
    std::ptrdiff_t next = 0;
    if (at == stops.end()) {
      next = key.mods.shift ? static_cast<std::ptrdiff_t>(stops.size()) - 1 : 0;
    } else {
      next = (at - stops.begin()) + (key.mods.shift ? -1 : 1);
    }
    if (next < 0 || next >= static_cast<std::ptrdiff_t>(stops.size())) {
      // Past either end: the next pane (the window's focus order) takes over.
      move_ring(std::nullopt);
      return EventResult::Ignored;
    }
    move_ring(stops[static_cast<std::size_t>(next)]);
    ctx.request_layout = true;
    return EventResult::Handled;
  }
  const bool press = key.key == zarn_ui::Key::Enter || key.key == zarn_ui::Key::Space;
  if (!press || key.mods.any() || !ring_shown_ || !ring_ ||
      ring_->kind == RegionKind::SearchField) {
    return EventResult::Ignored;
  }
  rebuild_regions();
  const auto it = std::find_if(regions_.begin(), regions_.end(),
                               [&](const Region& r) { return same_control(r, *ring_); });
  if (it == regions_.end()) {
    // The control went away (a toolbar without a selection, say).
    ring_.reset();
    return EventResult::Ignored;
  }
  act(*it);
  ctx.request_layout = true;
  return EventResult::Handled;
}

void Pane::draw_focus_ring(zarn_ui::DrawContext& ctx) const {
  if (ctx.focused != this || !ring_shown_ || !ring_ || ring_->kind == RegionKind::SearchField) {
    return;  // the search field draws its own
  }
  for (const Region& r : regions_) {
    if (!same_control(r, *ring_)) continue;
    ctx.painter.save();
    ctx.painter.clip(bounds_);
    zarn_ui::draw_focus_ring(ctx.painter, r.rect.inset(3), theme_.spacing.radius_small, theme_);
    ctx.painter.restore();
    return;
  }
}

}  // namespace mail
