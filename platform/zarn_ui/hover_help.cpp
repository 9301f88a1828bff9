/*
 * Drives the tooltip through Idle, Moved, Waiting and Shown, and draws it. pointer_moved records
 * the source, text and position and marks Moved. The next frame starts the wait, and a frame at or
 * after since_ + kDelay shows it. paint wraps the text into a card placed near the pointer and
 * kept inside the window.
 */
#include "zarn_ui/hover_help.h"

#include <algorithm>

#include "zarn_ui/painter.h"
#include "zarn_ui/surfaces.h"
#include "zarn_ui/text.h"

namespace zarn_ui {

namespace {
constexpr float kMaxWidth = 320, kPadX = 10, kPadY = 6, kBelowPointer = 20;
}

void HoverHelp::pointer_moved(const Widget* source, std::optional<std::string> text, Point at) {
  if (!text || text->empty()) {
    cancel();
    return;
  }
  // An unchanged tooltip that is already shown stays, so small moves over the same widget neither
  // restart the wait nor move it.
  if (state_ == State::Shown && source == source_ && *text == text_) return;
  state_ = State::Moved;
  source_ = source;
  text_ = std::move(*text);
  at_ = at;
}

void HoverHelp::cancel() {
  state_ = State::Idle;
  source_ = nullptr;
  text_.clear();
}

bool HoverHelp::frame(Instant now) {
  if (state_ == State::Moved) {
    state_ = State::Waiting;
    since_ = now;
    return false;
  }
  if (state_ == State::Waiting && now >= since_ + kDelay) {
    state_ = State::Shown;
    return true;
  }
  return false;
}

std::optional<Instant> HoverHelp::wake_at() const {
  if (state_ == State::Waiting) return since_ + kDelay;
  return std::nullopt;
}

std::optional<Rect> HoverHelp::paint(Painter& p, const Rect& window) const {
  if (state_ != State::Shown) return std::nullopt;
  TextRenderer& tr = p.text();
  const TextStyle style{.size = theme_.text(theme_.type.small), .color = theme_.colors.text};
  // Wrap width is the smaller of 320 and the window width less 16, minus both paddings, but at
  // least 20; e.g. a 200-wide window gives 184 − 20 = 164.
  const float room = std::max(std::min(kMaxWidth, window.width() - 16) - 2 * kPadX, 20.0f);
  const std::vector<std::string> lines = tr.wrap(text_, style, room);
  float width = 0;
  for (const std::string& l : lines) width = std::max(width, tr.measure(l, style));
  const float lh = tr.line_height(style);
  const float w = width + 2 * kPadX, h = lh * static_cast<float>(lines.size()) + 2 * kPadY;
  // The upper bound never falls below the lower one, so the clamp stays well formed and pins the
  // tooltip to the left edge when it is wider than the window.
  float x = std::clamp(at_.x, window.left + 4, std::max(window.right - w - 4, window.left + 4));
  float y = at_.y + kBelowPointer;
  if (y + h > window.bottom - 4) y = at_.y - 8 - h;  // no room below: above the pointer
  y = std::max(y, window.top + 4);
  const Rect r = Rect::xywh(x, y, w, h);
  surface::shadow(p, r, theme_.spacing.radius_small, theme_, 8);
  surface::card(p, r, theme_, theme_.spacing.radius_small);
  float line_top = r.top + kPadY;
  for (const std::string& l : lines) {
    tr.draw(p, l, {r.left + kPadX, line_top}, style);
    line_top += lh;
  }
  return r;
}

}  // namespace zarn_ui
