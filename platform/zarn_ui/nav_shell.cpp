/*
 * Lays out a sidebar, a list column and a detail column for a widget tree. Wide bounds put them
 * side by side. Narrow bounds show one column, with the sidebar as an overlay drawer. apply_layout
 * publishes the rectangles the layout ends in and calls start_motion to compare them with the
 * previous layout. draw_with_presence uses motion_progress on the frame clock to slide columns
 * between those states. sync records that clock and ends a motion after kSlide. hit_test,
 * handle_event and child_at keep the column sliding out away from input.
 */
#include "zarn_ui/nav_shell.h"

#include <algorithm>
#include <cmath>

#include "zarn_ui/icon.h"
#include "zarn_ui/painter.h"
#include "zarn_ui/surfaces.h"

namespace zarn_ui {

NavShell::NavShell(WidgetBox list, WidgetBox detail, Theme theme)
    : list_(std::move(list)), detail_(std::move(detail)), theme_(theme) {}

// Returns the shell itself so the call can be chained after the constructor.
NavShell& NavShell::with_sidebar(WidgetBox sidebar) {
  sidebar_ = std::move(sidebar);
  return *this;
}

bool NavShell::sidebar_visible() const {
  return sidebar_rect_.has_value() || drawer_rect_.has_value();
}
// While narrow the sidebar is only ever in the drawer, so callers get whichever of the two
// rectangles the last layout set.
std::optional<Rect> NavShell::sidebar_rect() const {
  return sidebar_rect_ ? sidebar_rect_ : drawer_rect_;
}
std::optional<Rect> NavShell::list_rect() const {
  return list_rect_;
}
std::optional<Rect> NavShell::detail_rect() const {
  return detail_rect_;
}
std::optional<Rect> NavShell::drawer_rect() const {
  return drawer_rect_;
}

// The clock stored here is what start_motion reads. Until the first sync, layouts change columns
// without sliding.
void NavShell::sync(SyncContext& ctx) {
  clock_ = ctx.now;
  if (motion_ != Motion::None && ctx.now >= motion_start_ + kSlide) end_motion();
  for (Widget* w : {sidebar_.get(), list_.get(), detail_.get()}) {
    if (w) w->sync(ctx);
  }
}

bool NavShell::build_layout(LayoutContext& ctx) {
  bool ok = true;
  // The child is built before `&& ok`, so a failing child does not stop the rest from being built.
  for (Widget* w : {sidebar_.get(), list_.get(), detail_.get()}) {
    if (w) ok = w->build_layout(ctx) && ok;
  }
  return ok;
}

void NavShell::apply_layout(const Rect& bounds, LayoutContext& ctx) {
  // Taken before the rectangles are reset below. start_motion compares these with the new layout
  // to pick a motion.
  const bool was_detail_only = narrow_ && detail_rect_ && !list_rect_;
  const std::optional<Rect> was_drawer = drawer_rect_;
  const Rect was_bounds = bounds_;
  // A motion still under way keeps its leaving column. Once end_motion has run, this is where that
  // column rejoins the tree.
  if (motion_ == Motion::None) leaving_ = nullptr;
  bounds_ = bounds;
  // A width equal to collapse_width_ still counts as wide. With the default of 860, a width of 800
  // is narrow.
  narrow_ = collapse_width_ > bounds.width();
  sidebar_rect_.reset();
  list_rect_.reset();
  detail_rect_.reset();
  drawer_rect_.reset();
  const bool sidebar_wanted = sidebar_ && (sidebar_mode_ == SidebarMode::Shown ||
                                           (sidebar_mode_ == SidebarMode::Auto && !narrow_));
  if (!narrow_) {
    // Widening the window closes the drawer, so a later narrowing does not reopen it.
    drawer_open_ = false;
    float x = bounds.left;
    if (sidebar_wanted) {
      sidebar_rect_ = Rect{x, bounds.top, x + sidebar_width_, bounds.bottom};
      x += sidebar_width_;
    }
    if (detail_) {
      // The list is capped at the right edge. The detail column takes whatever lies to its right.
      list_rect_ = Rect{x, bounds.top, std::min(x + list_width_, bounds.right), bounds.bottom};
      detail_rect_ = Rect{list_rect_->right, bounds.top, bounds.right, bounds.bottom};
    } else {
      list_rect_ = Rect{x, bounds.top, bounds.right, bounds.bottom};
    }
  } else {
    // The snap only counts when a detail widget exists. Otherwise the list fills the bounds.
    if (snapped_ && detail_) {
      detail_rect_ = bounds;
    } else {
      list_rect_ = bounds;
    }
    if (sidebar_ && drawer_open_) {
      // Half the width, at least sidebar_width_, and never more than 86% of the width. For a width
      // of 800 that is min(max(260, 400), 688) = 400. For a width of 300 it is min(260, 258) =
      // 258.
      const float w =
          std::min(std::max(sidebar_width_, bounds.width() * 0.5f), bounds.width() * 0.86f);
      drawer_rect_ = Rect{bounds.left, bounds.top, bounds.left + w, bounds.bottom};
    }
  }
  nav_rect_.reset();
  // In the narrow layout exactly one of list_rect_ and detail_rect_ is set, so the dereference is
  // sound. With no sidebar and the list shown there is nothing to navigate to, and no control is
  // placed.
  if (narrow_ && (sidebar_ || detail_rect_)) {
    const Rect& column = detail_rect_ ? *detail_rect_ : *list_rect_;
    nav_rect_ = Rect::xywh(column.left + 14, column.top + 12, 34, 32);
  }
  if (sidebar_) {
    auto r = sidebar_rect_ ? sidebar_rect_ : drawer_rect_;
    // A hidden sidebar is laid out to an empty rectangle rather than skipped.
    sidebar_->apply_layout(r.value_or(Rect{}), ctx);
  }
  if (list_) list_->apply_layout(list_rect_.value_or(Rect{}), ctx);
  if (detail_) detail_->apply_layout(detail_rect_.value_or(Rect{}), ctx);
  // Runs after the children are laid out and before leaving_ is laid out again. It may replace
  // leaving_ with the column that just lost its rectangle.
  start_motion(was_detail_only, was_drawer, was_bounds);
  laid_out_ = true;
  // The column on its way out keeps its place until it has left.
  if (leaving_) leaving_->apply_layout(leaving_rect_, ctx);
}

void NavShell::start_motion(bool was_detail_only, std::optional<Rect> was_drawer,
                            const Rect& was_bounds) {
  // bounds_ already holds the new bounds here, so any resize ends a slide at once.
  if (!laid_out_ || !clock_ || !narrow_ || bounds_ != was_bounds) {
    // The first layout, no clock, or a new size: the columns are where they go.
    motion_ = Motion::None;
    leaving_ = nullptr;
    return;
  }
  const bool detail_only = detail_rect_ && !list_rect_;
  Motion next = Motion::None;
  Widget* leaving = nullptr;
  // A column leaving by a snap keeps the full bounds it had while narrow. A closing drawer keeps
  // its old drawer rectangle.
  Rect leaving_rect = bounds_;
  if (detail_only != was_detail_only) {
    next = detail_only ? Motion::ToDetail : Motion::ToList;
    leaving = detail_only ? list_.get() : detail_.get();
  } else if (drawer_rect_.has_value() != was_drawer.has_value()) {
    // An opening drawer has no leaving column: the sidebar is already laid out at drawer_rect_.
    next = drawer_rect_ ? Motion::DrawerIn : Motion::DrawerOut;
    if (was_drawer) {
      leaving = sidebar_.get();
      leaving_rect = *was_drawer;
    }
  } else {
    return;  // laid out again for another reason: a motion under way goes on
  }
  const Instant now = *clock_;
  auto reverses = [&](Motion a, Motion b) {
    return (motion_ == a && next == b) || (motion_ == b && next == a);
  };
  // Turning back halfway starts from where the columns are: the eased
  // progress of the new motion begins at what is left of the old one.
  Instant start = now;
  if (reverses(Motion::ToDetail, Motion::ToList) || reverses(Motion::DrawerIn, Motion::DrawerOut)) {
    const float left = 1 - motion_progress(now);  // of the old motion, eased
    // Example: reversing halfway through a slide, old c = 0.5, gives eased 0.875, so left = 0.125.
    // Then t = 1 − cbrt(0.875) ≈ 0.044, and start moves back about 9 ms of the 200 ms.
    const float t = 1 - std::cbrt(1 - left);      // the new motion's time at that point
    start =
        now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float>(kSlide) * t);
  }
  motion_ = next;
  motion_start_ = start;
  leaving_ = leaving;
  leaving_rect_ = leaving_rect;
}

void NavShell::end_motion() {
  motion_ = Motion::None;
  // leaving_ stays out of the tree until the next layout lays it out to nothing.
}

float NavShell::motion_progress(Instant now) const {
  if (motion_ == Motion::None) return 1;
  // Example: 100 ms into kSlide gives c = 0.5 and a result of 1 − 0.125 = 0.875.
  const float t =
      std::chrono::duration<float>(now - motion_start_) / std::chrono::duration<float>(kSlide);
  const float c = std::clamp(t, 0.0f, 1.0f);
  return 1 - (1 - c) * (1 - c) * (1 - c);  // eases out
}

// The order is sidebar, list, detail, and the rectangles are the final ones. The leaving column
// has none, so it is neither drawn here nor hit.
std::vector<NavShell::Column> NavShell::visible_columns() const {
  std::vector<Column> out;
  if (sidebar_rect_) out.push_back({sidebar_.get(), *sidebar_rect_});
  if (list_rect_) out.push_back({list_.get(), *list_rect_});
  if (detail_rect_) out.push_back({detail_.get(), *detail_rect_});
  return out;
}

void NavShell::draw_column(DrawContext& ctx, Widget* widget, const Rect& rect, float dx) const {
  Painter& p = ctx.painter;
  // The clip is taken in the shell's coordinates before the translate, so a column sliding past
  // the shell's edge is cut there. A column wholly outside is not drawn at all.
  const Rect shown = rect.translated(dx, 0).intersected(bounds_);
  if (shown.empty()) return;
  p.save();
  p.clip(shown);
  if (dx != 0) p.translate(dx, 0);
  widget->draw(ctx);
  p.restore();
}

void NavShell::draw_drawer(DrawContext& ctx, const Rect& rect, float shown) const {
  Painter& p = ctx.painter;
  p.fill_rect(bounds_, theme_.colors.scrim.with_alpha(shown));
  // At shown = 0 the drawer sits one full width left of its rectangle. At shown = 1 it is in
  // place, and the scrim alpha follows the same value.
  const float dx = -(1 - shown) * rect.width();
  p.save();
  if (dx != 0) p.translate(dx, 0);
  // The shadow is painted before the clip so it can fall outside the drawer.
  surface::shadow(p, rect, 0, theme_, 14);
  p.clip(rect);
  sidebar_->draw(ctx);
  p.restore();
}

void NavShell::draw_with_presence(DrawContext& ctx) {
  Painter& p = ctx.painter;
  p.fill_rect(bounds_, theme_.colors.window);
  const float t = motion_progress(ctx.now);
  const float w = bounds_.width();
  for (const Column& c : visible_columns()) {
    float dx = 0;
    // With t going from 0 to 1, the detail column enters from the right and the list enters from
    // the left. For example, at t = 0.5 and w = 600 the entering column is offset by 300.
    if (motion_ == Motion::ToDetail && c.widget == detail_.get()) dx = (1 - t) * w;
    if (motion_ == Motion::ToList && c.widget == list_.get()) dx = -(1 - t) * w;
    draw_column(ctx, c.widget, c.rect, dx);
  }
  // The leaving column moves the opposite way by t·w, so the two stay one width apart.
  if (leaving_ && motion_ == Motion::ToDetail) draw_column(ctx, leaving_, leaving_rect_, -t * w);
  if (leaving_ && motion_ == Motion::ToList) draw_column(ctx, leaving_, leaving_rect_, t * w);
  if (sidebar_rect_) {
    surface::separator(p, {sidebar_rect_->right - 0.5f, bounds_.top},
                       {sidebar_rect_->right - 0.5f, bounds_.bottom}, theme_);
  }
  if (list_rect_ && detail_rect_) {
    surface::separator(p, {list_rect_->right - 0.5f, bounds_.top},
                       {list_rect_->right - 0.5f, bounds_.bottom}, theme_);
  }
  // The control is hidden during column slides but stays drawn while the drawer moves.
  if (nav_rect_ && motion_ != Motion::ToDetail && motion_ != Motion::ToList) {
    p.fill_rounded_rect(*nav_rect_, theme_.spacing.radius_small, theme_.colors.surface_raised);
    Icon::draw(p, detail_rect_ ? IconKind::ChevronLeft : IconKind::Menu, nav_rect_->inset(7),
               theme_.colors.text);
  }
  if (drawer_rect_) {
    // The drawer is drawn last so it and its scrim cover the columns and the control.
    draw_drawer(ctx, *drawer_rect_, motion_ == Motion::DrawerIn ? t : 1);
  } else if (leaving_ && motion_ == Motion::DrawerOut) {
    draw_drawer(ctx, leaving_rect_, 1 - t);
  }
}

Widget* NavShell::hit_test(Point pt) {
  // With the drawer open, every point outside it resolves to the shell, so handle_event sees the
  // press on the scrim that closes it.
  if (drawer_rect_) return drawer_rect_->contains(pt) ? sidebar_->hit_test(pt) : this;
  if (nav_rect_ && nav_rect_->contains(pt)) return this;
  for (const Column& c : visible_columns()) {
    if (c.rect.contains(pt)) return c.widget->hit_test(pt);
  }
  return nullptr;
}

CursorShape NavShell::cursor(Point p) const {
  return nav_rect_ && !drawer_rect_ && nav_rect_->contains(p) ? CursorShape::Hand
                                                              : CursorShape::Arrow;
}

std::optional<std::string> NavShell::hover_help(Point p) const {
  if (!nav_rect_ || drawer_rect_ || !nav_rect_->contains(p)) return std::nullopt;
  return detail_rect_ ? "Back to the list" : "Show folders";
}

EventResult NavShell::handle_event(const Event& event, EventContext& ctx) {
  // The columns get their input from the frame loop; the shell answers for
  // its navigation control and its drawer: a press on the scrim or Escape
  // closes it.
  const auto* press = std::get_if<PointerPress>(&event);
  // While the drawer is closed, only a left press on the navigation control does anything. It goes
  // back to the list when the detail column is shown, and opens the drawer otherwise.
  if (!drawer_rect_) {
    if (!press || press->button != PointerButton::Left || !nav_rect_ ||
        !nav_rect_->contains(press->pos)) {
      return EventResult::Ignored;
    }
    if (detail_rect_) {
      snapped_ = false;
    } else {
      drawer_open_ = true;
    }
    ctx.request_layout = true;
    return EventResult::Handled;
  }
  const auto* key = std::get_if<KeyPress>(&event);
  // A press inside the drawer reaches the sidebar through hit_test. Escape only closes the drawer
  // without modifiers.
  const bool closes = (press && !drawer_rect_->contains(press->pos)) ||
                      (key && key->key == Key::Escape && !key->mods.any());
  if (!closes) return EventResult::Ignored;
  drawer_open_ = false;
  ctx.request_layout = true;
  return EventResult::Handled;
}

std::size_t NavShell::child_count() const {
  // leaving_ is always one of the three children, and it is skipped here as it is in child_at, so
  // the count matches what child_at returns.
  return (sidebar_ ? 1 : 0) + (list_ ? 1 : 0) + (detail_ ? 1 : 0) - (leaving_ ? 1 : 0);
}

Widget* NavShell::child_at(std::size_t index) {
  for (Widget* w : {sidebar_.get(), list_.get(), detail_.get()}) {
    if (!w || w == leaving_) continue;
    if (index == 0) return w;
    --index;
  }
  return nullptr;
}

bool NavShell::needs_idle_sync() const {
  for (Widget* w : {sidebar_.get(), list_.get(), detail_.get()}) {
    if (w && w->needs_idle_sync()) return true;
  }
  return false;
}

bool NavShell::needs_animation_frame() const {
  // Keeps frames coming while a motion runs, so sync can reach the time at which it ends.
  if (motion_ != Motion::None) return true;
  for (Widget* w : {sidebar_.get(), list_.get(), detail_.get()}) {
    if (w && w->needs_animation_frame()) return true;
  }
  return false;
}

}  // namespace zarn_ui
