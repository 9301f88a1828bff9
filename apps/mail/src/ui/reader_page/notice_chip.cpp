/*
 * Gives each NoticeKind its icon, colour and text, picks the remote kind from fetch counts, and
 * lays out and draws the chip. layout_notice_chip sizes the chip from the measured text and places
 * it under the body. draw_notice_chip uses the same constants, so the icon and text land inside
 * that rect. Every kind except SafeText is clickable.
 */
#include "ui/reader_page/notice_chip.h"

#include "zarn_ui/icon.h"
#include "zarn_ui/painter.h"
#include "zarn_ui/surfaces.h"
#include "zarn_ui/text.h"
#include "zarn_ui/theme.h"

namespace mail {

namespace {

constexpr float chip_gap = 8;
constexpr float chip_height = 28;
constexpr float icon_left = 8, icon_top = 6, icon_side = 16;
// text_left is 30: the 8 icon inset, plus the 16 icon, plus a gap of 6.
constexpr float text_left = 30, text_right_pad = 14;
constexpr float text_size = 11.5f;

zarn_ui::TextStyle chip_style(const zarn_ui::Theme& theme, zarn_ui::Color color) {
  return {.size = theme.text(text_size), .color = color};
}

// SafeText breaks out to the return after the switch, as does any value outside the enumerators.
zarn_ui::IconKind icon_of(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::RemoteBlocked:
      return zarn_ui::IconKind::BlockedContent;
    case NoticeKind::RemoteLoaded:
    case NoticeKind::RemoteLoading:
    case NoticeKind::RemoteFailed:
    case NoticeKind::RemoteNone:
      return zarn_ui::IconKind::Image;
    case NoticeKind::SafeText:
      break;
  }
  return zarn_ui::IconKind::Notice;
}

// Only the blocked form is drawn in the accent colour; all other kinds are muted.
zarn_ui::Color colour_of(const zarn_ui::Theme& theme, NoticeKind kind) {
  return kind == NoticeKind::RemoteBlocked ? theme.colors.accent : theme.colors.text_muted;
}

}  // namespace

std::string_view notice_text(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::RemoteBlocked:
      return "Remote content blocked · Load images";
    case NoticeKind::RemoteLoaded:
      return "Remote images loaded";
    case NoticeKind::RemoteLoading:
      return "Loading remote images\u2026";
    case NoticeKind::RemoteFailed:
      return "Remote images could not be loaded";
    case NoticeKind::RemoteNone:
      return "No remote images in this message";
    case NoticeKind::SafeText:
      break;
  }
  return "Safe text version · Rich HTML unavailable";
}

// Worked cases: asked 3, arrived 1, failed 1 gives Loading because 2 < 3. Once failed reaches 2
// the sum is 3, and arrived 1 gives Loaded. Asked 2, arrived 0, failed 2 gives Failed. Asked 0
// gives None whatever the other counts are.
NoticeKind remote_notice(std::size_t asked, std::size_t arrived, std::size_t failed) {
  if (asked == 0) return NoticeKind::RemoteNone;
  if (arrived + failed < asked) return NoticeKind::RemoteLoading;
  return arrived > 0 ? NoticeKind::RemoteLoaded : NoticeKind::RemoteFailed;
}

NoticeChip layout_notice_chip(zarn_ui::TextRenderer& text, const zarn_ui::Theme& theme,
                              const zarn_ui::Rect& body, NoticeKind kind) {
  // The width is the icon column plus the measured text plus the right pad. For example, a text
  // 200 wide gives a chip 244 wide.
  const float width =
      text_left + text.measure(notice_text(kind), chip_style(theme, {})) + text_right_pad;
  return {kind, zarn_ui::Rect::xywh(body.left, body.bottom + chip_gap, width, chip_height),
          kind != NoticeKind::SafeText};
}

void draw_notice_chip(zarn_ui::Painter& painter, const zarn_ui::Theme& theme,
                      const NoticeChip& chip, bool hovered) {
  const zarn_ui::Rect& r = chip.rect;
  zarn_ui::surface::pill(painter, r, hovered ? theme.colors.hover : theme.colors.surface_raised);
  const zarn_ui::Color colour = colour_of(theme, chip.kind);
  zarn_ui::Icon::draw(
      painter, icon_of(chip.kind),
      zarn_ui::Rect::xywh(r.left + icon_left, r.top + icon_top, icon_side, icon_side), colour);
  const zarn_ui::TextStyle style = chip_style(theme, colour);
  const float line = painter.text().line_height(style);
  // The text is centred vertically in the 28-high chip. A line height of 16 puts it 6 below the
  // top.
  painter.text().draw(painter, notice_text(chip.kind),
                      {r.left + text_left, r.top + (chip_height - line) / 2}, style);
}

}  // namespace mail
