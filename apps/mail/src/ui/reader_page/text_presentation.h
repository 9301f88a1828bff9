#pragma once
// The text presentation of an HTML message: its plain text body in a card over
// the body area, and the "safe text version" notice chip under it.

#include <string_view>

#include "ui/reader_page/notice_chip.h"
#include "zarn_ui/geometry.h"

namespace zarn_ui {
class Painter;
struct Theme;
}  // namespace zarn_ui

namespace mail {

// Draws the card over `body` (its top to 46 above the pane's bottom edge,
// computed by the caller) with `plain_text`, then the notice chip under it.
// Returns the chip for pointer handling and hover help.
NoticeChip draw_text_presentation(zarn_ui::Painter& painter, const zarn_ui::Theme& theme,
                                  const zarn_ui::Rect& body, std::string_view plain_text,
                                  bool chip_hovered = false);

}  // namespace mail
