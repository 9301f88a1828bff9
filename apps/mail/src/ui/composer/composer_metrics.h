#pragma once
// Sizes and text styles of the composer window, scaled by the theme.

#include <string_view>

#include "zarn_ui/text.h"
#include "zarn_ui/theme.h"

namespace mail {

inline constexpr float kMinWidth = 380;
inline constexpr float kMinHeight = 340;
// A press this close to an edge or corner resizes from it.
inline constexpr float kResizeGrip = 8;

struct ComposerMetrics {
  float padding = 12;
  float gap = 6;
  float title_bar = 40;
  float row = 30;
  float tool = 28;
  float footer = 34;
  float card = 26;
  float error_line = 18;
  float button_padding = 10;

  static ComposerMetrics of(const zarn_ui::Theme& theme) {
    const float s = theme.ui_scale;
    return {12 * s, 6 * s, 40 * s, 30 * s, 28 * s, 34 * s, 26 * s, 18 * s, 10 * s};
  }
  zarn_ui::TextStyle label_style(const zarn_ui::Theme& theme) const {
    return {.size = theme.text(theme.type.label), .color = theme.colors.text_muted};
  }
  zarn_ui::TextStyle card_style(const zarn_ui::Theme& theme) const {
    return {.size = theme.text(11.5f), .color = theme.colors.text};
  }
};

// The English label of a field label key.
inline std::string_view field_fallback(std::string_view key) {
  if (key == "mail-compose-label-to") return "To";
  if (key == "mail-compose-label-cc") return "Cc";
  if (key == "mail-compose-label-bcc") return "Bcc";
  if (key == "mail-compose-label-from") return "From";
  return "Subject";
}

}  // namespace mail
