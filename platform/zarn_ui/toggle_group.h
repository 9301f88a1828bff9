#pragma once
// A segmented control: N labelled segments side by side, exactly one chosen.
//
//   pointer ........ a primary click on a segment chooses it (press and
//                    release on the same segment)
//   keyboard ....... one Tab stop; Left/Up and Right/Down choose the
//                    previous and next segment (wrapping), Home/End the
//                    first and last
//   accessibility .. a radio group named by its label whose segments are
//                    radio buttons ("<id>.<index>"), the chosen one checked;
//                    Activate on a segment chooses it

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zarn_ui/theme.h"
#include "zarn_ui/widget.h"

namespace zarn_ui {

class TextRenderer;

class ToggleGroup : public Widget {
 public:
  static constexpr float kHeight = 30, kSegmentPadding = 14;

  // `selected` is clamped to the segments; a group needs at least one.
  ToggleGroup(std::vector<std::string> segments, std::size_t selected, Theme theme = Theme::dark());

  // The group's name for assistive technologies ("Density") and its node id.
  ToggleGroup& with_label(std::string label);
  ToggleGroup& with_id(std::string id);
  // Called with the new index after the user chooses another segment.
  ToggleGroup& on_change(std::function<void(std::size_t)> handler);

  std::size_t selected() const { return selected_; }
  // Chooses a segment without calling on_change; false when out of range.
  bool set_selected(std::size_t index);
  std::size_t size() const { return segments_.size(); }
  const std::vector<std::string>& segments() const { return segments_; }
  // Segment i's rectangle after layout.
  Rect segment_rect(std::size_t i) const;

  float preferred_width(TextRenderer& text) const;
  float preferred_height() const { return kHeight * theme_.ui_scale; }

  std::string_view type_name() const override { return "zarn_ui::ToggleGroup"; }
  void apply_layout(const Rect& bounds, LayoutContext& ctx) override;
  void draw_with_presence(DrawContext& ctx) override;
  EventResult handle_event(const Event& event, EventContext& ctx) override;
  Rect bounds() const override { return bounds_; }
  Widget* hit_test(Point p) override { return bounds_.contains(p) ? this : nullptr; }
  bool focusable() const override { return !segments_.empty(); }
  CursorShape cursor(Point /*p*/) const override { return CursorShape::Hand; }
  AccessNode accessibility() const override;
  bool perform_semantic_action(std::string_view node_id, SemanticAction action,
                               std::string_view value, SyncContext& ctx) override;

 private:
  std::optional<std::size_t> segment_at(Point p) const;
  // Chooses `index` as the user did; true when that changed the choice.
  bool choose(std::size_t index);
  std::string segment_id(std::size_t i) const;

  std::vector<std::string> segments_;
  std::size_t selected_;
  Theme theme_;
  std::string label_, id_;
  std::function<void(std::size_t)> on_change_;
  bool focused_ = false;
  std::optional<std::size_t> hovered_, armed_;
  Rect bounds_{};
};

}  // namespace zarn_ui
