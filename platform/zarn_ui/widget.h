#pragma once
// The widget interface the host drives, once per frame on the UI thread:
//
//   sync → (build_layout → apply_layout when needed) → draw_with_presence
//
// Input arrives through handle_event; accessibility and semantic actions on
// demand. The host keeps producing frames while needs_idle_sync() or
// needs_animation_frame() holds and otherwise sleeps until next_wake_up() or
// the next input event.
//
// Operations, in the order hosts call them:
//   identity ........... type_name, debug_name
//   frame .............. sync, build_layout, apply_layout, draw, draw_with_presence,
//                        needs_another_frame, frame_finished
//   input .............. handle_event, hit_test, focusable, cursor, modal_rect,
//                        hover_help, text_caret_rect
//   tree ............... child_count, child_at
//   accessibility ...... accessibility, perform_semantic_action
//   scheduling ......... needs_idle_sync, needs_animation_frame, next_wake_up
//   suite integration .. declared_operation_types, resources, primary_resource,
//                        resource_lookup, search_provider, execute_operation,
//                        begin_mutable_invocation, begin_invocation, invocation_result,
//                        cancel_invocation

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_actions/action_host.h"
#include "zarn_actions/action_spec.h"
#include "zarn_ui/access.h"
#include "zarn_ui/event.h"
#include "zarn_ui/geometry.h"

namespace persist {
class Document;
}

namespace zarn_ui {

class Painter;
class TextRenderer;
struct Theme;

class FrameWaker;
class Widget;

// What the host lends to sync and semantic actions.
struct SyncContext {
  ::persist::Document* document = nullptr;  // the replicated document the host keeps
  Instant now{};
  // Hand this to workers: their request_frame() (from any thread) makes the
  // window draw on its next frame.
  std::shared_ptr<FrameWaker> waker;
  // Set by sync or a semantic action to move keyboard focus to this widget
  // (a dialog focusing its first field, a screen reader's "focus" action).
  Widget* focus_request = nullptr;
  // The host's action dispatch (absent where no host offers one, e.g. in a
  // test's frames) and the record to pass along with each dispatch.
  zarn_actions::ActionHost* actions = nullptr;
  std::optional<zarn_actions::ActionHostRecord> action_record;
  // Whether the window has the desktop's keyboard focus (false while the
  // user works in another window).
  bool window_active = true;
};

struct LayoutContext {
  TextRenderer& text;
  float scale = 1;  // device pixels per point
};

// Who may see what is drawn (presence, screen sharing); mail draws everything.
struct PermissionContext {
  bool show_private = true;
  static PermissionContext permissive() { return {}; }
};

struct DrawContext {
  Painter& painter;
  PermissionContext permissions = PermissionContext::permissive();
  Instant now{};
  // The widget with keyboard focus in an active window, if any: a widget
  // that draws its own focus ring draws it only while it is this one.
  const Widget* focused = nullptr;
};

// What input handlers may ask of the host. A handled event repaints; set
// request_layout when the event changed content or size, request_paint when an
// ignored event still changed how something looks.
struct EventContext {
  bool request_focus = false;  // set by a handler that wants keyboard focus
  bool request_layout = false;
  bool request_paint = false;
  // The widget the event is for; its parents see it as the event bubbles up.
  const Widget* target = nullptr;
};

// An operation the suite asks the application to carry out (its type one of
// declared_operation_types), answered at once or later by id.
struct Invocation {
  std::string id;
  std::string operation_type;
  nlohmann::json payload;
};

struct InvocationOutcome {
  bool ok = false;
  std::string code;     // set on failure
  std::string message;  // set on failure
  nlohmann::json value;
};

class SearchProvider;  // search.h

class Widget {
 public:
  virtual ~Widget() = default;

  virtual std::string_view type_name() const = 0;
  virtual std::string_view debug_name() const { return type_name(); }

  virtual void sync(SyncContext& /*ctx*/) {}
  // Prepares the layout tree; false when the node cannot be created.
  virtual bool build_layout(LayoutContext& /*ctx*/) { return true; }
  virtual void apply_layout(const Rect& bounds, LayoutContext& ctx) = 0;
  virtual void draw(DrawContext& ctx) { draw_with_presence(ctx); }
  virtual void draw_with_presence(DrawContext& ctx) = 0;
  virtual bool needs_another_frame() const { return false; }
  virtual void frame_finished() {}

  // The frame loop routes each event to its widget and then up through the
  // parents (see frame_loop.h); a widget handles its own part and does not
  // pass events on to its children.
  virtual EventResult handle_event(const Event& /*event*/, EventContext& /*ctx*/) {
    return EventResult::Ignored;
  }
  virtual Rect bounds() const = 0;
  // The widget (this or a descendant) that takes a pointer at `p`, if any; a
  // descendant must be reachable through child_at.
  virtual Widget* hit_test(Point /*p*/) { return nullptr; }
  // Whether keyboard focus may rest here (Tab stops at it, a press may give
  // it focus when its handler asks through EventContext::request_focus).
  virtual bool focusable() const { return false; }
  // The pointer's shape at `p` over this widget.
  virtual CursorShape cursor(Point /*p*/) const { return CursorShape::Arrow; }
  // The rectangle of a modal surface that takes all input, if one is open.
  virtual std::optional<Rect> modal_rect() const { return std::nullopt; }
  // The short help shown in a tooltip while the pointer rests at `p` over
  // this widget (the frame loop shows it after a delay; see hover_help.h).
  virtual std::optional<std::string> hover_help(Point /*p*/) const { return std::nullopt; }
  // Where the caret of a focused text field is, for the input method's
  // candidate window; nothing for widgets that take no typed text.
  virtual std::optional<Rect> text_caret_rect() const { return std::nullopt; }

  virtual std::size_t child_count() const { return 0; }
  virtual Widget* child_at(std::size_t /*index*/) { return nullptr; }

  virtual AccessNode accessibility() const { return AccessNode(AccessRole::Group, ""); }
  virtual bool perform_semantic_action(std::string_view /*node_id*/, SemanticAction /*action*/,
                                       std::string_view /*value*/, SyncContext& /*ctx*/) {
    return false;
  }

  virtual bool needs_idle_sync() const { return false; }
  virtual bool needs_animation_frame() const { return false; }
  virtual std::optional<Instant> next_wake_up() const { return std::nullopt; }

  // --- suite integration (see launch.h for how the host offers them) ---
  virtual std::vector<std::string> declared_operation_types() const { return {}; }
  // Every resource offered now, as trees.
  virtual std::vector<zarn_actions::Resource> resources() const { return {}; }
  // The application's primary resource with its actions, without children.
  virtual std::optional<zarn_actions::Resource> primary_resource() const { return std::nullopt; }
  // One resource (with its children) by address.
  virtual std::optional<zarn_actions::Resource> resource_lookup(std::string_view /*address*/) const {
    return std::nullopt;
  }
  // The provider answering the suite's search; it may outlive the call.
  virtual std::shared_ptr<SearchProvider> search_provider() { return nullptr; }
  // The operation path: carried out and answered at once; none when the
  // operation is not this application's.
  virtual std::optional<InvocationOutcome> execute_operation(const Invocation& /*inv*/,
                                                             SyncContext& /*ctx*/) {
    return std::nullopt;
  }
  // The mutable path (may change what the user sees and the data, e.g. opening
  // a message marks it read), then the invocation path; each returns whether
  // it took the invocation, whose answer invocation_result then hands out
  // once, when it is ready.
  virtual bool begin_mutable_invocation(const Invocation& /*inv*/, SyncContext& /*ctx*/) {
    return false;
  }
  virtual bool begin_invocation(const Invocation& /*inv*/) { return false; }
  virtual std::optional<InvocationOutcome> invocation_result(std::string_view /*id*/) {
    return std::nullopt;
  }
  // The caller gave up waiting for a pending invocation.
  virtual void cancel_invocation(std::string_view /*id*/) {}
};

using WidgetBox = std::unique_ptr<Widget>;

}  // namespace zarn_ui
