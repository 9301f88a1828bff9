#pragma once
// Hover help: the tooltip the frame loop shows when the pointer rests over a
// widget that offers help text (Widget::hover_help) for a short delay.
//
//   pointer moves ...... restarts the wait (a tooltip already shown for the
//                        same widget and text stays)
//   press, wheel, key,
//   leaving ............ hide it until the pointer moves again
//
// The wait runs on the frame clock: the first frame after the pointer comes
// to rest starts it, and the loop sleeps until it ends (wake_at), so an idle
// window does not poll.

#include <chrono>
#include <optional>
#include <string>

#include "zarn_ui/theme.h"

namespace zarn_ui {

class Painter;
class Widget;

class HoverHelp {
 public:
  static constexpr std::chrono::milliseconds kDelay{600};

  void set_theme(const Theme& theme) { theme_ = theme; }

  // The pointer moved to `at`, over `source` offering `text` (nothing: no
  // help there).
  void pointer_moved(const Widget* source, std::optional<std::string> text, Point at);
  // Hides the tooltip until the pointer moves again.
  void cancel();
  // The widget offering the help left the pointer (or the tree).
  const Widget* source() const { return source_; }

  // At each frame: starts the wait, or shows the tooltip once it is over.
  // True when what is drawn changed.
  bool frame(Instant now);
  // Whether a frame is needed to start the wait.
  bool wants_frame() const { return state_ == State::Moved; }
  std::optional<Instant> wake_at() const;

  bool visible() const { return state_ == State::Shown; }
  const std::string& text() const { return text_; }
  // Draws the tooltip (when shown) near the pointer, kept inside `window`;
  // returns its rectangle.
  std::optional<Rect> paint(Painter& painter, const Rect& window) const;

 private:
  enum class State { Idle, Moved, Waiting, Shown };
  State state_ = State::Idle;
  const Widget* source_ = nullptr;
  std::string text_;
  Point at_{};
  Instant since_{};
  Theme theme_ = Theme::dark();
};

}  // namespace zarn_ui
