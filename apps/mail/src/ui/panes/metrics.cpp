/*
 * Turns measured line heights of the row fonts into list geometry: three text lines stacked with a
 * fixed gap and centred in a row, then control and header heights, each kept above its own floor.
 */
#include "ui/panes/metrics.h"

#include <algorithm>

namespace mail {

namespace {

constexpr float line_gap = 2;
constexpr float min_row = 78, min_control = 32, min_header = 56;

float sample_height(zarn_ui::TextRenderer& text, const zarn_ui::Theme& theme, float size,
                    int weight) {
  const zarn_ui::TextStyle style{.size = theme.text(size), .weight = weight};
  // The sample sets the line box the way drawn rows do.
  (void)text.measure("Ag", style);
  return text.line_height(style);
}

}  // namespace

RowMetrics measure_row_metrics(zarn_ui::TextRenderer& text, const zarn_ui::Theme& theme) {
  const float h1 = sample_height(text, theme, sender_size, 3);
  const float h2 = sample_height(text, theme, subject_size, 2);
  const float h3 = sample_height(text, theme, date_size, 0);
  // 2 × block is the three lines, two line gaps and a theme gap above and below: lines of 18, 16
  // and 15 with gap 8 give 69, so the floor of 78 wins and line1 is (78 − 53) / 2 = 12.5.
  const float block = (h1 + h2 + h3 + 2 * line_gap) / 2 + theme.spacing.gap;
  RowMetrics m;
  m.row_height = std::max(min_row, 2 * block);
  const float lines = h1 + h2 + h3 + 2 * line_gap;
  m.line1 = (m.row_height - lines) / 2;
  m.line2 = m.line1 + h1 + line_gap;
  m.line3 = m.line2 + h2 + line_gap;
  m.line3_centre = m.line3 + h3 / 2;
  const float control_line = sample_height(text, theme, control_text_size, 0);
  m.control = std::max(min_control, control_line + 2 * theme.spacing.inner_margin);
  m.header = std::max(min_header, m.control + 24);
  return m;
}

}  // namespace mail
