#pragma once
// How a control turns pointer input into a click. A primary press inside arms
// it; while the button is held the frame loop keeps sending the pointer here
// (capture), so a drag out shows the control released and a release outside
// does nothing. Only a release inside after a press inside is a click.

#include "zarn_ui/event.h"

namespace zarn_ui {

class PressTracker {
 public:
  // Feeds a pointer event over a control covering `area`; true when the
  // event completes a click.
  bool feed(const Event& event, const Rect& area);
  // Drawn pressed: armed and the pointer still over the control.
  bool pressed() const { return armed_ && inside_; }
  bool hovered() const { return inside_; }
  bool armed() const { return armed_; }
  void reset() { armed_ = inside_ = false; }

 private:
  bool armed_ = false;
  bool inside_ = false;
};

}  // namespace zarn_ui
