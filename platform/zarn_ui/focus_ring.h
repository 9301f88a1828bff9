#pragma once
// The ring drawn around the control that has keyboard focus: one look for the
// toolkit's controls and for controls an application draws itself.

#include "zarn_ui/geometry.h"
#include "zarn_ui/painter.h"
#include "zarn_ui/theme.h"

namespace zarn_ui {

// `control` is the control's own outline with corner `radius`; the ring lies
// just outside it.
inline void draw_focus_ring(Painter& p, const Rect& control, float radius, const Theme& theme) {
  p.stroke_rounded_rect(control.inset(-3), radius + 3, theme.colors.accent.with_alpha(0.7f), 2);
}

}  // namespace zarn_ui
