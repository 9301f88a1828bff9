#pragma once
// A message's attachment cards: a heading ("2 attachments"), then one card
// per file (icon, name, size, an open mark, and a save or download mark),
// wrapping to the next row at the right edge. Pressing the open mark opens the
// file with the desktop's application; pressing the rest of the card saves it.

#include <cstddef>
#include <string_view>
#include <vector>

#include "model/record/record.h"
#include "zarn_ui/geometry.h"

namespace zarn_ui {
class Painter;
struct Theme;
}  // namespace zarn_ui

namespace mail {

struct AttachmentCard {
  zarn_ui::Rect rect;
  zarn_ui::Rect open_rect;  // the open mark, inside rect
  std::size_t index = 0;    // into the message's attachments
};

struct AttachmentCards {
  std::vector<AttachmentCard> cards;
  float bottom = 0;  // below the last row of cards and its gap
};

// Draws the heading and cards from `top` between `left` and `right`; the card
// under `pointer` is lifted.
AttachmentCards draw_attachment_cards(zarn_ui::Painter& painter, const zarn_ui::Theme& theme,
                                      const std::vector<AttachmentRecord>& attachments, float left,
                                      float right, float top, zarn_ui::Point pointer);

}  // namespace mail
