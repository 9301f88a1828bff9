/*
 * Reduces pointer events over an area to clicks, tracking whether the pointer is inside and
 * whether a left press armed the tracker. Only a left release inside after a left press inside
 * reports true.
 */
#include "zarn_ui/press_tracker.h"

namespace zarn_ui {

bool PressTracker::feed(const Event& event, const Rect& area) {
  if (const auto* enter = std::get_if<PointerEnter>(&event)) {
    inside_ = area.contains(enter->pos);
  } else if (std::holds_alternative<PointerLeave>(event)) {
    inside_ = false;
  } else if (const auto* move = std::get_if<PointerMove>(&event)) {
    inside_ = area.contains(move->pos);
  } else if (const auto* press = std::get_if<PointerPress>(&event)) {
    inside_ = area.contains(press->pos);
    // Other buttons update hover but neither arm nor disarm the tracker.
    if (press->button == PointerButton::Left) armed_ = inside_;
  } else if (const auto* release = std::get_if<PointerRelease>(&event)) {
    if (release->button != PointerButton::Left) return false;
    inside_ = area.contains(release->pos);
    const bool click = armed_ && inside_;
    // Every left release disarms, whether or not it clicks.
    armed_ = false;
    return click;
  }
  return false;
}

}  // namespace zarn_ui
