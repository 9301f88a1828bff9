/*
 * Shared behaviour of clickable controls. It turns focus, key and pointer events into focus state,
 * press-tracker state and calls to the subclass's activate. It builds the common accessibility
 * node and answers the Activate and Focus semantic actions. Subclasses supply activate and
 * activates_on, and draw from the state fields kept here.
 */
#include "zarn_ui/control.h"

namespace zarn_ui {

// Resetting the tracker clears hover and press, so a control that is enabled again does not look
// pressed.
void Control::set_enabled(bool enabled) {
  enabled_ = enabled;
  if (!enabled_) tracker_.reset();
}

void Control::apply_layout(const Rect& bounds, LayoutContext& /*ctx*/) {
  bounds_ = bounds;
}

EventResult Control::handle_event(const Event& event, EventContext& ctx) {
  // Focus events are handled even while the control is disabled, so focused_ stays accurate;
  // losing focus also clears the press state.
  if (std::holds_alternative<FocusIn>(event)) {
    focused_ = true;
    return EventResult::Handled;
  }
  if (std::holds_alternative<FocusOut>(event)) {
    focused_ = false;
    tracker_.reset();
    return EventResult::Handled;
  }
  // From here on, a disabled control ignores all input.
  if (!enabled_) return EventResult::Ignored;
  if (const auto* key = std::get_if<KeyPress>(&event)) {
    if (!activates_on(*key)) return EventResult::Ignored;
    activate();
    ctx.request_layout = true;  // what it did may change the window
    return EventResult::Handled;
  }
  if (std::holds_alternative<Wheel>(event)) return EventResult::Ignored;
  // Events without a position are ignored, except PointerLeave, which must reach the tracker to
  // clear hover.
  if (event_position(event) == nullptr && !std::holds_alternative<PointerLeave>(event)) {
    return EventResult::Ignored;
  }
  const bool was_pressed = tracker_.pressed(), was_hovered = tracker_.hovered();
  // feed returns true when a press and release inside the bounds completes, which activates the
  // control.
  if (tracker_.feed(event, bounds_)) {
    activate();
    ctx.request_layout = true;
    return EventResult::Handled;
  }
  // Presses and releases are consumed even when they do not activate, for example a release
  // outside after dragging out.
  if (std::holds_alternative<PointerPress>(event) ||
      std::holds_alternative<PointerRelease>(event)) {
    return EventResult::Handled;
  }
  // Repaint only when hover or press state changed. Motion still returns Ignored.
  if (tracker_.pressed() != was_pressed || tracker_.hovered() != was_hovered) {
    ctx.request_paint = true;
  }
  return EventResult::Ignored;
}

AccessNode Control::control_node(AccessRole role, std::string name) const {
  AccessNode node(role, std::move(name));
  if (!id_.empty()) node.with_id(id_);
  if (help_) node.with_description(*help_);
  node.focused = focused_;
  node.disabled = !enabled_;
  node.with_bounds(bounds_);
  return node;
}

bool Control::perform_semantic_action(std::string_view node_id, SemanticAction action,
                                      std::string_view /*value*/, SyncContext& ctx) {
  // Semantic actions apply only to an enabled control with an id that matches the one named.
  if (id_.empty() || node_id != id_ || !enabled_) return false;
  if (action == SemanticAction::Activate) {
    activate();
    return true;
  }
  if (action == SemanticAction::Focus) {
    // Focus is requested through the context rather than set here; focused_ changes when the
    // FocusIn event arrives.
    ctx.focus_request = this;
    return true;
  }
  return false;
}

}  // namespace zarn_ui
