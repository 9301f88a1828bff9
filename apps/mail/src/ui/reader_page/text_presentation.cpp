/*
 * Draws the plain text line by line inside a card and stops once the pen reaches 24 above the
 * body's bottom. It then lays out and draws the SafeText chip under the body and returns it for
 * hit testing.
 */
#include "ui/reader_page/text_presentation.h"

#include <algorithm>

#include "text_codec/ascii.h"
#include "zarn_ui/painter.h"
#include "zarn_ui/surfaces.h"
#include "zarn_ui/text.h"
#include "zarn_ui/theme.h"

namespace mail {

namespace {

constexpr float card_radius = 6;
constexpr float inset = 18;
constexpr float min_wrap = 80;
constexpr float line_size = 13.5f;
constexpr float min_line_advance = 19, line_gap = 5, blank_advance = 9;
constexpr float bottom_stop = 24;

}  // namespace

NoticeChip draw_text_presentation(zarn_ui::Painter& painter, const zarn_ui::Theme& theme,
                                  const zarn_ui::Rect& body, std::string_view plain_text,
                                  bool chip_hovered) {
  zarn_ui::surface::card(painter, body, theme, card_radius);
  const zarn_ui::TextStyle style{.size = theme.text(line_size), .color = theme.colors.text};
  // The wrap width never drops below 80, so a very narrow body still wraps at 80 and text may run
  // past the card.
  const float wrap = std::max(body.width() - 2 * inset, min_wrap);
  const float stop = body.bottom - bottom_stop;
  zarn_ui::Point pen{body.left + inset, body.top + inset};

  std::string_view rest = plain_text;
  // The stop is checked only before each line, so a paragraph that starts just above it can draw
  // past it.
  while (pen.y < stop) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = text_codec::trim(rest.substr(0, end));
    // A line that is empty after trimming advances only 9, not a full line.
    if (line.empty()) {
      pen.y += blank_advance;
    } else {
      const float height = painter.text().draw_paragraph(painter, line, pen, wrap, style);
      // A paragraph measured 17 high still advances 19 plus the 5 gap, 24 in all.
      pen.y += std::max(height, min_line_advance) + line_gap;
    }
    // A last line with no newline after it ends the loop.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  const NoticeChip chip = layout_notice_chip(painter.text(), theme, body, NoticeKind::SafeText);
  draw_notice_chip(painter, theme, chip, chip_hovered);
  return chip;
}

}  // namespace mail
