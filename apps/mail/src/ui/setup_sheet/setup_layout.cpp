/*
 * Sizes and places the setup sheet in two passes. measure_sheet turns texts and the theme scale
 * into column, row and button sizes, each being the measured text plus padding but never below a
 * fixed floor. lay_out_sheet stacks the form rows, centers the sheet in the window, clamps the
 * scroll and places every rectangle. The rows inside the form are shifted by the scroll; the
 * header and footer are not.
 */
#include "ui/setup_sheet/setup_layout.h"

#include <algorithm>
#include <cmath>

#include "zarn_ui/text.h"

namespace mail {

namespace {

using zarn_ui::Rect;
using zarn_ui::TextStyle;

float line(zarn_ui::TextRenderer& text, const zarn_ui::Theme& theme, float size) {
  // Line height at the theme-scaled text size; these helpers take sizes in unscaled points.
  return text.line_height(TextStyle{.size = theme.text(size)});
}

float width(zarn_ui::TextRenderer& text, const zarn_ui::Theme& theme, std::string_view s,
            float size, int weight = 0) {
  return text.measure(s, TextStyle{.size = theme.text(size), .weight = weight});
}

}  // namespace

SheetMetrics measure_sheet(zarn_ui::TextRenderer& text, const zarn_ui::Theme& theme,
                           const SheetTexts& t) {
  const float gap = theme.spacing.gap_small;
  const float margin = theme.spacing.inner_margin;
  const float scale = std::max(theme.text_scale, 1.0f);
  SheetMetrics m;
  float widest = width(text, theme, t.sign_in_label, theme.type.label);
  for (const std::string& label : t.labels) {
    widest = std::max(widest, width(text, theme, label, theme.type.label));
  }
  // Example: if the widest label measures 90 and the gap is 8, then 98 is below the floor and the
  // column stays 120.
  m.label_column = std::ceil(std::max(widest + gap, 120.0f));
  m.row_height = std::ceil(std::max(line(text, theme, 14) + 2 * margin, 34.0f));
  float segment = 0;
  for (const std::string& s : t.auth_segments)
    segment = std::max(segment, width(text, theme, s, 13));
  m.segment_width = std::ceil(std::max(segment + 2 * margin, 104.0f));
  m.oauth_width = std::ceil(std::max(width(text, theme, t.oauth_button, 13) + 2 * margin, 240.0f));
  m.button_height = std::ceil(std::max(line(text, theme, 13) + 2 * margin, 38.0f));
  float primary = 0;
  for (const std::string& s : t.primary) {
    primary = std::max(primary, width(text, theme, s, 13) + 2 * margin);
  }
  m.primary_width = std::ceil(std::max(primary, 168.0f));
  m.cancel_width = std::ceil(std::max(width(text, theme, t.cancel, 13) + 2 * margin, 92.0f));
  m.remove_width = std::ceil(std::max(width(text, theme, t.remove, 13) + 2 * margin, 120.0f));
  // The text scale is floored at 1 here, so smaller text never narrows the port input below 60.
  m.port_width = 60 * scale;
  // The TLS width has no floor: it is the label, one margin and 40 scaled points more.
  m.tls_width = std::ceil(width(text, theme, t.tls, 12) + margin + 40 * scale);
  m.text_scale = theme.text_scale;
  m.oauth_label = t.oauth_button;
  return m;
}

SheetGeometry lay_out_sheet(const Rect& window, const SheetMetrics& m, const SheetShape& shape,
                            zarn_ui::TextRenderer& text, const zarn_ui::Theme& theme,
                            float& scroll) {
  SheetGeometry g;
  g.window = window;
  const float row = m.row_height;
  const float row_gap = 12;
  const float caption_h = line(text, theme, 11);

  // The form's height, from its rows.
  float form_h = 0;
  std::array<float, 6> row_top{};  // display name, email, username, sign-in, password/OAuth, IMAP
  // Example with 34-point rows: display name, email, username, sign-in and password start at 0,
  // 46, 92, 138 and 184, and form_h reaches 230 before the trailing gap is taken off below.
  for (int i = 0; i < 5; ++i) {
    row_top[i] = form_h;
    form_h += row + row_gap;
  }
  form_h += shape.oauth ? 4 : 0;  // the sign-in button stands 4 taller than a row
  form_h -= row_gap;
  const float note_h = shape.oauth && shape.oauth_note ? line(text, theme, 10.5) + 6 : 0;
  // The gap before the IMAP row holds that row's "Port" caption, drawn above it, plus the OAuth
  // note when shown; it is at least 20 tall.
  form_h += std::max(20.0f, note_h + caption_h + 4);
  const float imap_top = form_h;
  // Likewise, the gap before the SMTP row is at least caption_h + 4 so its "Port" caption fits.
  form_h += row + std::max(row_gap, caption_h + 4);
  const float smtp_top = form_h;
  form_h += row;
  const float message_h = std::max(line(text, theme, 11.5), 16.0f);
  const float message_top = form_h + row_gap;
  // Without a message the form ends at the SMTP row; a message adds a 12 gap and one line.
  if (shape.message) form_h = message_top + message_h;
  g.form_height = form_h;

  // Header and footer.
  const float heading_h = text.line_height(TextStyle{.size = theme.text(17), .weight = 3});
  const float subtitle_h = shape.add ? 4 + line(text, theme, 11.5) : 0;
  const float header_h = 20 + heading_h + subtitle_h + 16;
  const float hint_h = line(text, theme, 11.5);
  const float footer_h = 16 + m.button_height + theme.spacing.gap + hint_h + 18;

  // The sheet leaves 48 of window around it, is at most 660 wide and as tall as its content, and
  // shrinks to zero rather than going negative in a tiny window.
  const float w = std::max(0.0f, std::min(window.width() - kSheetMargin, kSheetMaxWidth));
  const float h =
      std::max(0.0f, std::min(header_h + form_h + footer_h, window.height() - kSheetMargin));
  const zarn_ui::Point c = window.center();
  g.sheet = Rect{c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2};
  const float left = g.sheet.left + kSheetInset;
  const float right = g.sheet.right - kSheetInset;

  g.heading = {left, g.sheet.top + 20};
  g.subtitle = {left, g.sheet.top + 20 + heading_h + 4};
  g.form = Rect{g.sheet.left, g.sheet.top + header_h, g.sheet.right,
                std::max(g.sheet.top + header_h, g.sheet.bottom - footer_h)};
  g.max_scroll = std::max(0.0f, form_h - g.form.height());
  // Example: a 400-tall form in a 300-tall band gives max_scroll 100, and a stored scroll of 150
  // comes back as 100.
  scroll = std::clamp(scroll, 0.0f, g.max_scroll);
  const float top = g.form.top - scroll;

  const float input_left = left + m.label_column;
  auto label_rect = [&](float y) { return Rect{left, y, input_left, y + row}; };
  auto full_row = [&](float y) { return Rect{input_left, y, right, y + row}; };
  using F = SetupField;
  auto at = [](F f) { return static_cast<std::size_t>(f); };

  g.inputs[at(F::DisplayName)] = full_row(top + row_top[0]);
  g.inputs[at(F::Email)] = full_row(top + row_top[1]);
  g.inputs[at(F::Username)] = full_row(top + row_top[2]);
  g.labels[at(F::DisplayName)] = label_rect(top + row_top[0]);
  g.labels[at(F::Email)] = label_rect(top + row_top[1]);
  g.labels[at(F::Username)] = label_rect(top + row_top[2]);
  g.sign_in_label = label_rect(top + row_top[3]);
  const float segments_h = std::min(row, 30 * theme.ui_scale);
  const float seg_top = top + row_top[3] + (row - segments_h) / 2;
  // Two segments sit side by side with 8 between them, centered vertically in the sign-in row and
  // at most 30 scaled points tall.
  g.auth_choice =
      Rect{input_left, seg_top, input_left + 2 * m.segment_width + 8, seg_top + segments_h};
  if (shape.oauth) {
    const float y = top + row_top[4];
    // The sign-in button is 4 taller than a row, which matches the 4 added to form_h, and is cut
    // at the right edge; the password input rect stays empty.
    g.oauth_button = Rect{input_left, y, std::min(input_left + m.oauth_width, right), y + row + 4};
    g.labels[at(F::Password)] = label_rect(y);
    g.oauth_note = {input_left, g.oauth_button.bottom + 4};
  } else {
    g.inputs[at(F::Password)] = full_row(top + row_top[4]);
    g.labels[at(F::Password)] = label_rect(top + row_top[4]);
  }

  // Lays a server row out from the right: the TLS toggle at the edge, a 12 gap, the port input,
  // another 12 gap, then the host input filling the rest from the input column. The host is never
  // narrower than zero, and the port caption sits in the caption_h + 2 just above the row.
  auto server_row = [&](F host, F port, float y, Rect& tls) {
    tls = Rect{right - m.tls_width, y, right, y + row};
    const Rect port_rect{tls.left - 12 - m.port_width, y, tls.left - 12, y + row};
    g.inputs[at(port)] = port_rect;
    g.labels[at(port)] = Rect{port_rect.left, y - caption_h - 2, port_rect.right, y - 2};
    g.inputs[at(host)] = Rect{input_left, y, std::max(input_left, port_rect.left - 12), y + row};
    g.labels[at(host)] = label_rect(y);
  };
  server_row(F::ImapHost, F::ImapPort, top + imap_top, g.imap_tls);
  server_row(F::SmtpHost, F::SmtpPort, top + smtp_top, g.smtp_tls);
  if (shape.message)
    g.message = Rect{left, top + message_top, right, top + message_top + message_h};

  // Footer: buttons 16 above the bottom, the hint a gap above them.
  const float buttons_bottom = g.sheet.bottom - 16;
  const float buttons_top = buttons_bottom - m.button_height;
  g.primary = Rect{left, buttons_top, left + m.primary_width, buttons_bottom};
  // Remove exists only when editing, 12 to the right of the primary button; in add mode its rect
  // stays empty.
  if (!shape.add) {
    g.remove = Rect{g.primary.right + 12, buttons_top, g.primary.right + 12 + m.remove_width,
                    buttons_bottom};
  }
  g.cancel = Rect{right - m.cancel_width, buttons_top, right, buttons_bottom};
  g.hint = {left, buttons_top - theme.spacing.gap - hint_h};
  return g;
}

}  // namespace mail
