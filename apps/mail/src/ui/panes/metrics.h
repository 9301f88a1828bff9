#pragma once
// The list's row metrics, measured from the row fonts on every draw; the
// defaults hold until the first measurement.

#include "zarn_ui/text.h"
#include "zarn_ui/theme.h"

namespace mail {

struct RowMetrics {
  float row_height = 79;
  float line1 = 14;    // top of the sender line, from the row's top
  float line2 = 35.5;  // top of the subject line
  float line3 = 52.5;  // top of the preview line
  float line3_centre = 59.6875;
  float control = 32;  // header buttons and the search field
  float header = 56;   // list header height (without the bulk bar)
};

// Text sizes of the rows (before the theme's text scale).
inline constexpr float sender_size = 13.5f, subject_size = 12.5f, date_size = 11.5f,
                       preview_size = 11.5f, control_text_size = 13;

[[nodiscard]] RowMetrics measure_row_metrics(zarn_ui::TextRenderer& text,
                                             const zarn_ui::Theme& theme);

}  // namespace mail
