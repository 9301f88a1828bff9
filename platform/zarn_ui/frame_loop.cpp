/*
 * Runs the loop over one root widget. run_frame syncs the tree, lays out only when asked and works
 * out whether there is anything to draw; paint draws, and finish_frame plans the next timed
 * wake-up. dispatch sends each input event along a root-to-widget path and bubbles it from the
 * deepest widget up. Focus, pointer capture, the hover path and an open modal surface choose that
 * path. These widgets are held as raw pointers, so refresh drops any that left the tree before
 * routing and after handlers run.
 */
#include "zarn_ui/frame_loop.h"

#include <algorithm>

namespace zarn_ui {

namespace {

// These events follow keyboard focus; FocusIn and FocusOut are window-level here and dispatch
// handles them apart.
bool is_keyboard(const Event& e) {
  return std::holds_alternative<KeyPress>(e) || std::holds_alternative<KeyRelease>(e) ||
         std::holds_alternative<TextEvent>(e) || std::holds_alternative<Preedit>(e);
}

// Shift is allowed because it only reverses the direction; Tab with Ctrl, Alt or Super stays with
// the widgets and never moves focus.
bool is_plain_tab(const Event& e) {
  const auto* k = std::get_if<KeyPress>(&e);
  return k && k->key == Key::Tab && !k->mods.ctrl && !k->mods.alt && !k->mods.command;
}

}  // namespace

FrameLoop::FrameLoop(Widget& root, TextRenderer& text, ::persist::Document* document)
    : root_(root), text_(text), document_(document) {}

void FrameLoop::resize(Size size) {
  if (size == size_) return;
  size_ = size;
  layout_dirty_ = true;
}

void FrameLoop::set_scale(float scale) {
  // The negated comparison turns away NaN as well as zero and negative scales; an unchanged scale
  // leads to no layout.
  if (!(scale > 0) || scale == scale_) return;
  scale_ = scale;
  layout_dirty_ = true;
}

bool FrameLoop::needs_layout() const {
  return layout_dirty_ || frames_ == 0 || root_.needs_another_frame();
}

void FrameLoop::run_frame(Instant now) {
  // A frame draws when it was asked to (input, a wake-up from other work,
  // the first frame, a wake-up time reached), when its layout changed or
  // something animates; a frame that only looked and found nothing new
  // draws nothing.
  frame_paints_ = paint_dirty_ || waker_->pending() || frames_ == 0;
  // A timed change planned when the last frame ended (a caret's blink, a
  // status line's end) is due.
  if (planned_wake_ && *planned_wake_ <= now) frame_paints_ = true;
  waker_->take();
  paint_dirty_ = false;  // this frame draws what was asked for
  SyncContext sync{document_, now, waker_};
  sync.window_active = desktop_active_;
  sync.actions = actions_;
  // Sync runs before layout so that content it changes is measured in this same frame;
  // needs_layout consults root_.needs_another_frame() after it.
  root_.sync(sync);
  if (root_.needs_animation_frame()) frame_paints_ = true;
  if (needs_layout()) {
    frame_paints_ = true;
    LayoutContext layout{text_, scale_};
    root_.build_layout(layout);
    root_.apply_layout(Rect{0, 0, size_.width, size_.height}, layout);
    layout_dirty_ = false;
    ++layouts_;
  }
  // Refresh follows layout because layout can empty a widget's bounds, which refresh treats as
  // hidden and takes focus from.
  refresh();
  // What lies under a pointer that stands still may have moved.
  if (pointer_ && !capture_) update_hover(pointer_);
  // The tooltip's widget is no longer on the hover path (moved by layout or removed), so its help
  // goes.
  if (help_.source() && !tree::contains(hover_, help_.source())) cancel_help();
  const bool help_was_visible = help_.visible();
  help_.frame(now);
  if (help_.visible() != help_was_visible || help_.wants_frame()) frame_paints_ = true;
  // A focus request from sync is honoured only after layout and refresh, so set_focus checks it
  // against the tree as it now stands.
  if (sync.focus_request) honour_focus_request(sync.focus_request);
  update_cursor();
  ++frames_;
}

void FrameLoop::paint(Painter& painter, Instant now) {
  // The focused widget is passed only while the window has the keyboard, so no focus ring is drawn
  // in an inactive window.
  DrawContext ctx{painter, PermissionContext::permissive(), now, window_active_ ? focused_ : nullptr};
  root_.draw(ctx);
  help_.paint(painter, Rect{0, 0, size_.width, size_.height});
  paint_dirty_ = false;
}

bool FrameLoop::perform_semantic_action(std::string_view node_id, SemanticAction action,
                                        std::string_view value, Instant now) {
  SyncContext sync{document_, now, waker_};
  sync.window_active = desktop_active_;
  sync.actions = actions_;
  const bool handled = root_.perform_semantic_action(node_id, action, value, sync);
  if (handled) {
    layout_dirty_ = true;
    paint_dirty_ = true;
  }
  if (sync.focus_request) honour_focus_request(sync.focus_request);
  return handled;
}

SyncContext FrameLoop::suite_context(Instant now) {
  SyncContext sync{document_, now, waker_};
  sync.window_active = desktop_active_;
  sync.actions = actions_;
  return sync;
}

void FrameLoop::suite_request_done(const SyncContext& ctx) {
  layout_dirty_ = true;
  paint_dirty_ = true;
  if (ctx.focus_request) honour_focus_request(ctx.focus_request);
}

void FrameLoop::honour_focus_request(Widget* widget) {
  refresh();
  set_focus(widget, FocusReason::Other);
}

void FrameLoop::finish_frame() {
  root_.frame_finished();
  // run_frame compares this with its clock to decide whether a timed change has come due.
  planned_wake_ = wake_at();
}

bool FrameLoop::wants_frame() const {
  return needs_layout() || paint_dirty_ || waker_->pending() || root_.needs_idle_sync() ||
         root_.needs_animation_frame() || help_.wants_frame();
}

std::optional<Instant> FrameLoop::wake_at() const {
  std::optional<Instant> at = root_.next_wake_up();
  if (auto help = help_.wake_at(); help && (!at || *help < *at)) at = help;
  return at;
}

// ---- the tree as it is now ----

void FrameLoop::refresh() {
  // Example: path root,A,B,C with C removed: path_to(C) is empty so C is popped, then path_to(B)
  // is found and replaces the path, possibly through B's new parents.
  auto anchor = [&](tree::Path& path) {
    // The deepest part of a remembered path that is still in the tree.
    while (!path.empty()) {
      tree::Path now = tree::path_to(root_, path.back());
      if (!now.empty()) {
        path = std::move(now);
        return;
      }
      path.pop_back();
    }
  };
  auto shown = [](const tree::Path& path) {
    return std::none_of(path.begin(), path.end(), [](Widget* w) { return w->bounds().empty(); });
  };
  if (focused_) {
    tree::Path now = tree::path_to(root_, focused_);
    // Before the first layout every bound is still empty, so hiding is judged only once layouts_
    // is non-zero.
    if (now.empty() || (layouts_ > 0 && !shown(now))) {
      // Gone, or hidden: keys go to what is left of its path.
      focused_ = nullptr;
      anchor(focus_path_);
    } else {
      focus_path_ = std::move(now);
    }
  } else {
    anchor(focus_path_);
  }
  // A pointer kept from an earlier frame is forgotten once its widget leaves the tree, so no event
  // or focus is later sent to it.
  if (focus_before_modal_ && tree::path_to(root_, focus_before_modal_).empty()) {
    focus_before_modal_ = nullptr;
  }
  if (capture_ && tree::path_to(root_, capture_).empty()) capture_ = nullptr;
  std::erase_if(hover_, [&](Widget* w) { return tree::path_to(root_, w).empty(); });
  refresh_modal();
}

bool FrameLoop::in_modal(const tree::Path& path) const {
  if (modal_path_.empty()) return true;
  Widget* modal = modal_path_.back();
  if (path.empty() || !tree::contains(path, modal)) return false;
  // A descendant counts only when its bounds lie wholly within the modal rectangle; the modal
  // widget itself counts whatever its bounds.
  return path.back() == modal || tree::inside(path.back()->bounds(), *modal_rect_);
}

void FrameLoop::refresh_modal() {
  Widget* was = modal_path_.empty() ? nullptr : modal_path_.back();
  const std::optional<Rect> was_rect = modal_rect_;
  modal_path_ = tree::modal_path(root_);
  Widget* now = modal_path_.empty() ? nullptr : modal_path_.back();
  modal_rect_ = now ? now->modal_rect() : std::nullopt;
  if (now == was && modal_rect_ == was_rect) return;
  if (now) {
    if (focused_ && in_modal(focus_path_)) return;
    // Only the first modal to open records the focus to return to; when one modal replaces
    // another, the earlier record stays.
    if (!was) focus_before_modal_ = focused_;
    const auto order = tree::focus_order(*now, modal_rect_);
    set_focus(order.empty() ? nullptr : order.front());
    return;
  }
  // The modal closed: focus returns to the widget focused before it opened, if refresh has not
  // cleared it as gone.
  Widget* back = std::exchange(focus_before_modal_, nullptr);
  if (back) set_focus(back);
}

// ---- focus ----

bool FrameLoop::set_focus(Widget* widget, FocusReason reason, bool backwards) {
  if (widget == focused_) return true;
  tree::Path path;
  if (widget) {
    path = tree::path_to(root_, widget);
    if (path.empty()) return false;
    if (!in_modal(path)) return false;
  }
  Widget* old = focused_;
  focused_ = widget;
  focus_path_ = std::move(path);
  // With the window inactive, focus moves silently; set_window_active later sends FocusIn to the
  // new widget.
  if (window_active_) {
    if (old && !tree::path_to(root_, old).empty()) send(*old, FocusOut{});
    if (widget) send(*widget, FocusIn{reason, backwards});
  }
  paint_dirty_ = true;
  return true;
}

bool FrameLoop::focus_next(bool backwards) {
  Widget& scope = modal_path_.empty() ? root_ : *modal_path_.back();
  const auto order = tree::focus_order(scope, modal_rect_);
  if (order.empty()) return false;
  const std::size_t n = order.size();
  const auto at = std::find(order.begin(), order.end(), focused_);
  std::size_t i = backwards ? n - 1 : 0;
  if (at != order.end()) {
    const auto k = static_cast<std::size_t>(at - order.begin());
    // Wraps around: with n = 3, forward from k = 2 gives 0, and backward from k = 0 gives (0 + 2)
    // % 3 = 2. With no focused stop, forward starts at the first and backward at the last.
    i = backwards ? (k + n - 1) % n : (k + 1) % n;
  }
  return set_focus(order[i], FocusReason::Tab, backwards);
}

void FrameLoop::set_desktop_active(bool active) { desktop_active_ = active; }

void FrameLoop::set_window_active(bool active) {
  set_desktop_active(active);
  if (active == window_active_) return;
  window_active_ = active;
  if (!focused_) return;
  if (active) {
    send(*focused_, FocusIn{FocusReason::Other});
  } else {
    send(*focused_, FocusOut{});
  }
}

// ---- routing ----

tree::Path FrameLoop::key_path() const {
  // Keys go to the focused widget's path; without one, to an open modal surface, then to what is
  // left of the last focus path, and last to the root alone.
  if (focused_) return focus_path_;
  if (!modal_path_.empty()) return modal_path_;
  if (!focus_path_.empty()) return focus_path_;
  return {&root_};
}

tree::Path FrameLoop::pointer_path(Point p) const {
  tree::Path path;
  if (Widget* hit = root_.hit_test(p)) path = tree::path_to(root_, hit);
  if (path.empty()) path = {&root_};
  // Outside an open modal surface, the surface takes the pointer (a press on
  // its scrim closes it, say).
  if (!modal_path_.empty() && (!in_modal(path) || !modal_rect_->contains(p))) return modal_path_;
  return path;
}

void FrameLoop::update_hover(std::optional<Point> p) {
  // Widgets gone from the tree are dropped first, so the comparison and PointerLeave never touch
  // them.
  std::erase_if(hover_, [&](Widget* w) { return tree::path_to(root_, w).empty(); });
  tree::Path next = p ? pointer_path(*p) : tree::Path{};
  if (next == hover_) return;
  std::size_t common = 0;
  while (common < hover_.size() && common < next.size() && hover_[common] == next[common]) {
    ++common;
  }
  tree::Path old = std::exchange(hover_, next);
  // Example: old root,A,B and new root,A,C share 2; B hears PointerLeave (deepest first), then C
  // hears PointerEnter (outermost first). With no point the new path is empty, so *p is never
  // read.
  for (std::size_t i = old.size(); i-- > common;) send(*old[i], PointerLeave{});
  for (std::size_t i = common; i < next.size(); ++i) send(*next[i], PointerEnter{*p});
}

void FrameLoop::update_help(Point p) {
  const bool was_visible = help_.visible();
  const Widget* source = nullptr;
  std::optional<std::string> text;
  // Searches from the deepest hovered widget outwards; source ends at the widget that offered
  // text, or at the outermost one when none did, and the missing text cancels the help.
  for (std::size_t i = hover_.size(); i-- > 0 && !text;) {
    text = hover_[i]->hover_help(p);
    source = hover_[i];
  }
  help_.pointer_moved(source, std::move(text), p);
  if (was_visible && !help_.visible()) paint_dirty_ = true;
}

void FrameLoop::cancel_help() {
  if (help_.visible()) paint_dirty_ = true;
  help_.cancel();
}

void FrameLoop::update_cursor() {
  // A captured widget sets the cursor even with the pointer outside it; with no known pointer
  // position the cursor is the arrow.
  Widget* w = capture_ ? capture_ : hovered();
  cursor_ = w && pointer_ ? w->cursor(*pointer_) : CursorShape::Arrow;
}

void FrameLoop::send(Widget& w, const Event& event) {
  EventContext ctx;
  ctx.target = &w;
  w.handle_event(event, ctx);
  if (ctx.request_layout) layout_dirty_ = true;
  paint_dirty_ = true;
}

EventResult FrameLoop::bubble(const tree::Path& path, const Event& event, EventContext& ctx,
                              Widget** focus_request) {
  ctx.target = path.empty() ? nullptr : path.back();
  for (std::size_t i = path.size(); i-- > 0;) {
    // Reset per widget so that a request is charged to the widget that made it; the deepest
    // requester wins.
    ctx.request_focus = false;
    const EventResult r = path[i]->handle_event(event, ctx);
    if (ctx.request_focus && *focus_request == nullptr) *focus_request = path[i];
    if (r == EventResult::Handled) return r;
  }
  return EventResult::Ignored;
}

EventResult FrameLoop::deliver(const tree::Path& path, const Event& event) {
  EventContext ctx;
  Widget* focus_request = nullptr;
  const EventResult r = bubble(path, event, ctx, &focus_request);
  if (ctx.request_layout) layout_dirty_ = true;
  if (r == EventResult::Handled || ctx.request_paint) paint_dirty_ = true;
  if (focus_request) {
    // Handlers may have changed the tree; refresh so set_focus checks the widget against it as it
    // is now.
    refresh();
    set_focus(focus_request, std::holds_alternative<PointerPress>(event) ? FocusReason::Pointer
                                                                         : FocusReason::Other);
  }
  return r;
}

EventResult FrameLoop::dispatch(const Event& event) {
  refresh();
  if (!std::holds_alternative<PointerMove>(event) && !std::holds_alternative<PointerEnter>(event)) {
    cancel_help();
  }
  if (is_keyboard(event)) {
    EventResult r = deliver(key_path(), event);
    if (r == EventResult::Ignored && is_plain_tab(event)) {
      // The handlers that just ran may have changed the tree or opened a modal surface, so the
      // focus order comes from a fresh state.
      refresh();
      if (focus_next(std::get<KeyPress>(event).mods.shift)) r = EventResult::Handled;
    }
    return r;
  }
  if (std::holds_alternative<FocusIn>(event) || std::holds_alternative<FocusOut>(event)) {
    set_window_active(std::holds_alternative<FocusIn>(event));
    return EventResult::Handled;
  }
  if (std::holds_alternative<PointerLeave>(event)) {
    pointer_.reset();
    if (!capture_) update_hover(std::nullopt);
    update_cursor();
    return EventResult::Handled;
  }

  // Each event that reaches here (move, press, release, enter, wheel) has a position, so the
  // pointer is never null.
  const Point pos = *event_position(event);
  pointer_ = pos;
  auto capture_path = [&] {
    tree::Path path = capture_ ? tree::path_to(root_, capture_) : tree::Path{};
    // A captured widget gets events wherever the pointer is; if it left the tree, routing falls
    // back to what lies under the pointer.
    return path.empty() ? pointer_path(pos) : path;
  };
  EventResult result = EventResult::Ignored;
  if (const auto* press = std::get_if<PointerPress>(&event)) {
    if (!capture_) update_hover(pos);
    const tree::Path path = capture_path();
    if (!capture_) {
      // The deepest widget under the press takes the capture, along with the button; a second
      // button pressed while captured keeps the first capture.
      capture_ = path.back();
      capture_button_ = press->button;
    }
    // A press on a focusable widget (or inside one) gives it focus.
    for (std::size_t i = path.size(); i-- > 0;) {
      if (path[i]->focusable()) {
        set_focus(path[i], FocusReason::Pointer);
        break;
      }
    }
    refresh();
    result = deliver(capture_path(), event);
  } else if (const auto* release = std::get_if<PointerRelease>(&event)) {
    result = deliver(capture_path(), event);
    // Only the button that began the capture ends it, and only after the release has reached the
    // captured widget.
    if (release->button == capture_button_) capture_ = nullptr;
    refresh();
    // The pointer may have left the captured widget during the drag, so hover catches up now.
    if (!capture_) update_hover(pos);
  } else if (std::holds_alternative<PointerEnter>(event)) {
    if (!capture_) {
      update_hover(pos);
      update_help(pos);
    }
    result = EventResult::Handled;
  } else if (std::holds_alternative<Wheel>(event)) {
    if (!capture_) update_hover(pos);
    // The wheel goes to the captured widget, otherwise along the hover path, falling back to a hit
    // test when nothing is hovered.
    const tree::Path path = capture_ || hover_.empty() ? capture_path() : hover_;
    result = deliver(path, event);
  } else {  // PointerMove
    if (capture_) {
      // During a drag no tooltip shows, and moves go to the captured widget even outside it.
      cancel_help();
      result = deliver(capture_path(), event);
    } else {
      update_hover(pos);
      update_help(pos);
      const tree::Path path = hover_.empty() ? pointer_path(pos) : hover_;
      result = deliver(path, event);
    }
  }
  update_cursor();
  return result;
}

}  // namespace zarn_ui
