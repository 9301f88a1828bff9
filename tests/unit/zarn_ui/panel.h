/*
 * Holds owned child widgets, each paired with the rectangle it was added with, in a vector whose
 * order is insertion order. Sync, layout, drawing, accessibility and semantic actions walk the
 * children first to last, while hit_test walks them last to first and falls back to the panel
 * inside its own bounds. Animation and wake-up queries combine the children's answers: any child
 * animating makes the panel animate, and the earliest wake-up wins.
 */
#pragma once
// A plain container for tests: children of any kind at fixed rectangles (an
// empty rectangle: the panel's own bounds), drawn in order, the last on top.
// What reaches the panel itself is kept in `events`.

#include <memory>
#include <vector>

#include "zarn_ui/widget.h"

namespace testing_support {

class Panel : public zarn_ui::Widget {
 public:
  // The reference is taken before the move empties `child`. It points to the widget on the heap,
  // not to the vector entry, so it stays valid as more children are added.
  template <typename W>
  W& add(std::unique_ptr<W> child, zarn_ui::Rect rect = {}) {
    W& out = *child;
    children_.push_back({std::move(child), rect});
    return out;
  }

  std::string_view type_name() const override { return "test::Panel"; }
  void sync(zarn_ui::SyncContext& ctx) override {
    for (auto& c : children_) c.widget->sync(ctx);
  }
  void apply_layout(const zarn_ui::Rect& bounds, zarn_ui::LayoutContext& ctx) override {
    bounds_ = bounds;
    // Child rectangles are passed as given, not offset by the panel's bounds, so they are in the
    // same coordinates as the panel's own rectangle.
    for (auto& c : children_) c.widget->apply_layout(c.rect.empty() ? bounds : c.rect, ctx);
  }
  void draw_with_presence(zarn_ui::DrawContext& ctx) override {
    for (auto& c : children_) c.widget->draw(ctx);
  }
  // Returning Ignored means the panel never claims an event.
  zarn_ui::EventResult handle_event(const zarn_ui::Event& e, zarn_ui::EventContext&) override {
    events.push_back(e);
    return zarn_ui::EventResult::Ignored;
  }
  zarn_ui::Rect bounds() const override { return bounds_; }
  zarn_ui::Widget* hit_test(zarn_ui::Point p) override {
    // A point outside the panel finds nothing, even if a child's rectangle reaches past the panel.
    if (!bounds_.contains(p)) return nullptr;
    // Going backwards means the child drawn last, and so on top, is tried first.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
      if (auto* w = it->widget->hit_test(p)) return w;
    }
    return this;
  }
  std::size_t child_count() const override { return children_.size(); }
  zarn_ui::Widget* child_at(std::size_t i) override {
    return i < children_.size() ? children_[i].widget.get() : nullptr;
  }
  zarn_ui::AccessNode accessibility() const override {
    zarn_ui::AccessNode node(zarn_ui::AccessRole::Group, "panel");
    for (auto& c : children_) node.children.push_back(c.widget->accessibility());
    return node;
  }
  bool perform_semantic_action(std::string_view id, zarn_ui::SemanticAction action,
                               std::string_view value, zarn_ui::SyncContext& ctx) override {
    for (auto& c : children_) {
      // The first child that accepts the action stops the search; if none accepts, the result is
      // false.
      if (c.widget->perform_semantic_action(id, action, value, ctx)) return true;
    }
    return false;
  }
  bool needs_animation_frame() const override {
    for (auto& c : children_) {
      if (c.widget->needs_animation_frame()) return true;
    }
    return false;
  }
  std::optional<zarn_ui::Instant> next_wake_up() const override {
    std::optional<zarn_ui::Instant> at;
    for (auto& c : children_) {
      auto w = c.widget->next_wake_up();
      // Children with no wake-up are skipped; for wake-ups 3 s and 500 ms away, the result is the
      // 500 ms one.
      if (w && (!at || *w < *at)) at = w;
    }
    return at;
  }

  std::vector<zarn_ui::Event> events;

 private:
  struct Child {
    zarn_ui::WidgetBox widget;
    zarn_ui::Rect rect;
  };
  std::vector<Child> children_;
  // This is set only by apply_layout and stays empty until then.
  zarn_ui::Rect bounds_{};
};

}  // namespace testing_support
