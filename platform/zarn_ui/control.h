#pragma once
// What a clickable control is to the window, written once for Button and
// Toggle: its accessibility id and hover help, the enabled and focus state,
// the press tracking (press and release inside activates; a drag out and a
// release outside does not), the keys that activate it while focused, a hand
// cursor, and the Activate / Focus semantic actions.

#include <optional>
#include <string>

#include "zarn_ui/press_tracker.h"
#include "zarn_ui/theme.h"
#include "zarn_ui/widget.h"

namespace zarn_ui {

class Control : public Widget {
 public:
  bool enabled() const { return enabled_; }
  // A disabled control is drawn faint and takes neither focus nor input.
  void set_enabled(bool enabled);
  bool pressed() const { return tracker_.pressed(); }
  bool hovered() const { return tracker_.hovered(); }
  bool has_focus() const { return focused_; }

  void apply_layout(const Rect& bounds, LayoutContext& ctx) override;
  EventResult handle_event(const Event& event, EventContext& ctx) override;
  Rect bounds() const override { return bounds_; }
  Widget* hit_test(Point p) override { return bounds_.contains(p) ? this : nullptr; }
  bool focusable() const override { return enabled_; }
  CursorShape cursor(Point /*p*/) const override {
    return enabled_ ? CursorShape::Hand : CursorShape::Arrow;
  }
  std::optional<std::string> hover_help(Point /*p*/) const override { return help_; }
  bool perform_semantic_action(std::string_view node_id, SemanticAction action,
                               std::string_view value, SyncContext& ctx) override;

 protected:
  explicit Control(Theme theme) : theme_(theme) {}

  // What a click, an activating key or the Activate action does.
  virtual void activate() = 0;
  // Whether this key, pressed while the control has focus, activates it.
  virtual bool activates_on(const KeyPress& key) const = 0;

  // The node assistive technology sees: the control's id, its help as the
  // description, focus, disabled state and bounds.
  AccessNode control_node(AccessRole role, std::string name) const;
  void set_id(std::string id) { id_ = std::move(id); }
  void set_help(std::string help) { help_ = std::move(help); }

  Theme theme_;
  std::string id_;
  std::optional<std::string> help_;
  bool enabled_ = true;
  bool focused_ = false;
  PressTracker tracker_;
  Rect bounds_{};
};

}  // namespace zarn_ui
