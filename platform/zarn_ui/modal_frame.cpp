/*
 * Implements a modal widget that, while open, paints a scrim over its whole bounds, a shadowed
 * card for the panel, and its content clipped to that panel. apply_layout sizes and places the
 * panel on every pass, whether the frame is open or not, and hands the panel rect to the content.
 * While open, hit_test and handle_event keep every pointer event and key except Tab for the frame
 * or its content. Escape and outside presses close it through dismiss(), which requests layout and
 * calls on_close. When closed it draws nothing, ignores events and hides its child from traversal
 * and accessibility.
 */
#include "zarn_ui/modal_frame.h"

#include <algorithm>

#include "zarn_ui/painter.h"
#include "zarn_ui/surfaces.h"

namespace zarn_ui {

namespace {
// The space kept free on each side when the panel's size is clamped to the frame.
constexpr float kMargin = 24;
}

ModalFrame::ModalFrame(WidgetBox content, Theme theme)
    : content_(std::move(content)), theme_(theme) {}

ModalFrame& ModalFrame::with_title(std::string title) {
  title_ = std::move(title);
  return *this;
}
ModalFrame& ModalFrame::with_panel_size(Size size) {
  panel_size_ = size;
  return *this;
}
ModalFrame& ModalFrame::with_panel_origin(std::optional<Point> origin) {
  panel_origin_ = origin;
  return *this;
}
ModalFrame& ModalFrame::on_close(std::function<void(CloseReason)> handler) {
  on_close_ = std::move(handler);
  return *this;
}
ModalFrame& ModalFrame::on_outside_press(std::function<void(Point)> handler) {
  on_outside_press_ = std::move(handler);
  return *this;
}
ModalFrame& ModalFrame::closes_on_outside_press(bool closes) {
  closes_on_outside_press_ = closes;
  return *this;
}

void ModalFrame::sync(SyncContext& ctx) {
  if (content_) content_->sync(ctx);
}

bool ModalFrame::build_layout(LayoutContext& ctx) {
  return content_ ? content_->build_layout(ctx) : true;
}

void ModalFrame::apply_layout(const Rect& bounds, LayoutContext& ctx) {
  bounds_ = bounds;
  // Bounds of 400×300 with the default 420×240 panel give w = clamp(420, 0, 352) = 352 and h =
  // 240, placed 24 right of and 30 below the top-left corner of the bounds.
  const float w = std::clamp(panel_size_.width, 0.0f, std::max(bounds.width() - 2 * kMargin, 0.0f));
  const float h =
      std::clamp(panel_size_.height, 0.0f, std::max(bounds.height() - 2 * kMargin, 0.0f));
  Point at{bounds.left + (bounds.width() - w) / 2, bounds.top + (bounds.height() - h) / 2};
  if (panel_origin_) {
    // The placed origin is clamped so that the panel stays inside the bounds, where the margin
    // does not apply; max() keeps the upper limit at or above the lower one, as std::clamp
    // requires.
    at = {std::clamp(panel_origin_->x, bounds.left, std::max(bounds.right - w, bounds.left)),
          std::clamp(panel_origin_->y, bounds.top, std::max(bounds.bottom - h, bounds.top))};
  }
  panel_ = Rect::xywh(at.x, at.y, w, h);
  // The content keeps its place while closed, so opening needs no new layout.
  if (content_) content_->apply_layout(panel_, ctx);
}

void ModalFrame::draw_with_presence(DrawContext& ctx) {
  if (!open_) return;
  Painter& p = ctx.painter;
  const float radius = theme_.spacing.radius_large;
  // The scrim covers the frame's whole bounds, dimming everything drawn before it, not just the
  // area behind the panel.
  p.fill_rect(bounds_, theme_.colors.scrim);
  surface::shadow(p, panel_, radius, theme_);
  surface::card(p, panel_, theme_, radius);
  if (content_) {
    // Clipping stops content that overflows the panel from painting over the scrim; restore()
    // removes the clip for later drawing.
    p.save();
    p.clip(panel_);
    content_->draw(ctx);
    p.restore();
  }
}

void ModalFrame::dismiss(CloseReason reason, EventContext& ctx) {
  // open_ is cleared before on_close runs, so the handler sees the frame closed and may reopen it.
  open_ = false;
  ctx.request_layout = true;
  if (on_close_) on_close_(reason);
}

EventResult ModalFrame::handle_event(const Event& event, EventContext& ctx) {
  if (!open_) return EventResult::Ignored;
  if (const auto* key = std::get_if<KeyPress>(&event)) {
    // Escape with any modifier held does not close the frame; it is swallowed below like other
    // keys.
    if (key->key == Key::Escape && !key->mods.any()) {
      dismiss(CloseReason::Escape, ctx);
      return EventResult::Handled;
    }
    // Tab is the frame loop's, to move focus within the panel.
    return key->key == Key::Tab ? EventResult::Ignored : EventResult::Handled;
  }
  if (const auto* press = std::get_if<PointerPress>(&event)) {
    // Only a left press outside the panel counts; presses inside arrive here only when no content
    // widget was hit, and are consumed too.
    if (press->button == PointerButton::Left && !panel_.contains(press->pos)) {
      if (on_outside_press_) on_outside_press_(press->pos);
      if (closes_on_outside_press_) dismiss(CloseReason::PressOutside, ctx);
    }
    return EventResult::Handled;
  }
  // Whatever else reaches the frame (the pointer over the dimmed area, keys
  // and text the panel left) stops here.
  return EventResult::Handled;
}

Widget* ModalFrame::hit_test(Point p) {
  if (!open_) return nullptr;
  if (content_ && panel_.contains(p)) {
    if (Widget* hit = content_->hit_test(p)) return hit;
  }
  // Points outside the panel, or inside it on no content widget, land on the frame itself, so
  // nothing behind receives them.
  return this;
}

std::optional<Rect> ModalFrame::modal_rect() const {
  return open_ ? std::optional(panel_) : std::nullopt;
}

Widget* ModalFrame::child_at(std::size_t index) {
  return index == 0 && open_ ? content_.get() : nullptr;
}

AccessNode ModalFrame::accessibility() const {
  // A closed frame reports an empty group with no children, so its content leaves the
  // accessibility tree.
  if (!open_) return AccessNode(AccessRole::Group, "");
  AccessNode node(AccessRole::Dialog, title_);
  node.with_bounds(panel_);
  if (content_) node.with_children({content_->accessibility()});
  return node;
}

bool ModalFrame::perform_semantic_action(std::string_view node_id, SemanticAction action,
                                         std::string_view value, SyncContext& ctx) {
  return open_ && content_ && content_->perform_semantic_action(node_id, action, value, ctx);
}

bool ModalFrame::needs_idle_sync() const {
  // Unlike the animation and wake-up queries, this one asks the content even while closed, just as
  // sync() forwards while closed.
  return content_ && content_->needs_idle_sync();
}
bool ModalFrame::needs_animation_frame() const {
  return open_ && content_ && content_->needs_animation_frame();
}
std::optional<Instant> ModalFrame::next_wake_up() const {
  return open_ && content_ ? content_->next_wake_up() : std::nullopt;
}

}  // namespace zarn_ui
