/*
 * Paints the reader's attachment strip: a count heading, then one card per attachment, placed left
 * to right and wrapped to a new line when the next card would pass right. Each card shows a type
 * icon, the filename, its size, a local-or-download mark and a preview button. Hover is judged
 * against the pointer passed in. The returned value lists each card's rectangle, its
 * preview-button rectangle and its attachment index, plus the y below the strip where later
 * content can start.
 */
#include "ui/reader_page/attachment_cards.h"

#include <string>

#include "model/conversations/format.h"
#include "text_codec/ascii.h"
#include "zarn_ui/format.h"
#include "zarn_ui/icon.h"
#include "zarn_ui/painter.h"
#include "zarn_ui/text.h"
#include "zarn_ui/theme.h"

namespace mail {

namespace {

using zarn_ui::IconKind;
using zarn_ui::Rect;

constexpr float card_height = 34, card_gap = 8, open_width = 20;

// The type is lowercased once, and the checks run in order. "image/" wins first, then any calendar
// or ics mention, so "text/calendar" becomes a calendar before the "text/" check. For example,
// "application/x-gzip" becomes an archive.
IconKind attachment_icon(std::string_view content_type) {
  const std::string t = text_codec::to_lower(content_type);
  auto has = [&](std::string_view s) { return t.find(s) != std::string::npos; };
  if (t.starts_with("image/")) return IconKind::FileImage;
  if (has("calendar") || has("ics")) return IconKind::FileCalendar;
  if (has("zip") || has("tar") || has("gzip") || has("7z") || has("rar") || has("compressed")) {
    return IconKind::FileArchive;
  }
  if (has("pdf")) return IconKind::FilePdf;
  if (t.starts_with("text/") || has("document") || has("msword") || has("rtf") ||
      has("opendocument")) {
    return IconKind::FileText;
  }
  return IconKind::FileGeneric;
}

// Any one of the flag, inline content or a content key counts as held locally.
bool stored_locally(const AttachmentRecord& a) {
  return a.downloaded || !a.content.empty() || a.content_key.has_value();
}

}  // namespace

AttachmentCards draw_attachment_cards(zarn_ui::Painter& p, const zarn_ui::Theme& theme,
                                      const std::vector<AttachmentRecord>& attachments, float left,
                                      float right, float y, zarn_ui::Point pointer) {
  zarn_ui::TextRenderer& text = p.text();
  const auto& c = theme.colors;
  AttachmentCards out;
  const zarn_ui::TextStyle heading{.size = theme.text(11.5f), .weight = 2, .color = c.text_muted};
  text.draw(p, attachment_count_text(attachments.size()), {left, y}, heading);
  y += text.line_height(heading) + 6;
  const zarn_ui::TextStyle name_style{.size = theme.text(11.5f), .color = c.text};
  const zarn_ui::TextStyle size_style{.size = theme.text(10), .color = c.text_faint};
  float x = left;
  for (std::size_t i = 0; i < attachments.size(); ++i) {
    const AttachmentRecord& a = attachments[i];
    const std::string size = zarn_ui::format::bytes(a.size);
    // The width is the name, two spaces and the size text, plus 30 for the type icon and padding,
    // plus the preview button's width.
    const float w = text.measure(a.filename + "  " + size, name_style) + 30 + open_width;
    // Requiring x > left keeps the first card of a line in place even when it is wider than the
    // line, so wrapping never loops.
    if (x > left && x + w > right) {
      x = left;
      y += card_height + card_gap;
    }
    const Rect card{x, y, x + w, y + card_height};
    const bool hover = card.contains(pointer);
    p.fill_rounded_rect(card, theme.spacing.radius_small, hover ? c.hover : c.surface_raised);
    p.stroke_rounded_rect(card, theme.spacing.radius_small, c.border, 1);
    zarn_ui::Icon::draw(p, attachment_icon(a.content_type),
                        Rect::xywh(card.left + 4, card.center().y - 6, 12, 12), c.text_muted);
    const float ty = card.center().y - text.line_height(name_style) / 2;
    text.draw(p, a.filename, {card.left + 18, ty}, name_style);
    // The size starts after the name and two spaces, measured in the name's style.
    const float sx = card.left + 18 + text.measure(a.filename + "  ", name_style);
    text.draw(p, size, {sx, card.center().y - text.line_height(size_style) / 2}, size_style);
    zarn_ui::Icon::draw(p, stored_locally(a) ? IconKind::Save : IconKind::Download,
                        Rect::xywh(card.right - 14, card.center().y - 5, 10, 10), c.text_muted);
    // The preview button is 20 wide and ends 18 from the card's right, clear of the 10-wide mark
    // at right − 14.
    const Rect open{card.right - 18 - open_width, card.top + 4, card.right - 18, card.bottom - 4};
    if (open.contains(pointer)) p.fill_rounded_rect(open, theme.spacing.radius_small, c.surface_raised);
    zarn_ui::Icon::draw(p, IconKind::Preview,
                        Rect::xywh(open.center().x - 5, open.center().y - 5, 10, 10), c.text_muted);
    out.cards.push_back({card, open, i});
    x += w + card_gap;
  }
  // The bottom is the last line's bottom plus one gap. With no attachments it is the heading's
  // bottom plus one card height and gap.
  out.bottom = y + card_height + card_gap;
  return out;
}

}  // namespace mail
