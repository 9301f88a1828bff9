#pragma once
// Where everything on the setup sheet goes: the metrics that depend only on
// texts and scale, and the rectangles of one layout. Logical points; the
// form's rectangles already carry the scroll offset.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "ui/setup_sheet/setup_form.h"
#include "zarn_ui/geometry.h"
#include "zarn_ui/theme.h"

namespace zarn_ui {
class TextRenderer;
}

namespace mail {

// The texts that size the sheet's columns and buttons.
struct SheetTexts {
  std::array<std::string, kSetupFieldCount> labels;
  std::string sign_in_label;
  std::array<std::string, 2> auth_segments;  // password, OAuth
  std::string oauth_button;
  std::array<std::string, 3> primary;  // save, verifying, finding provider
  std::string cancel, remove, tls;
};

struct SheetMetrics {
  float label_column = 120;
  float row_height = 34;
  float segment_width = 104;
  float oauth_width = 240;
  float button_height = 38;
  float primary_width = 168;  // fits all three of its texts
  float cancel_width = 92;
  float remove_width = 120;
  float port_width = 60;
  float tls_width = 0;

  // What they were measured for; a change of any measures them again.
  float text_scale = -1;
  std::uint64_t revision = 0;
  std::string oauth_label;
};

[[nodiscard]] SheetMetrics measure_sheet(zarn_ui::TextRenderer& text, const zarn_ui::Theme& theme,
                                         const SheetTexts& texts);

// What shows, which changes the rows.
struct SheetShape {
  bool add = true;
  bool oauth = false;       // the sign-in button instead of the password input
  bool oauth_note = false;  // the availability note under the sign-in button
  bool message = false;     // the message line at the end of the form
};

struct SheetGeometry {
  zarn_ui::Rect window, sheet;
  zarn_ui::Point heading, subtitle;
  zarn_ui::Rect form;  // the visible part of the scrolling form
  float form_height = 0;
  float max_scroll = 0;
  std::array<zarn_ui::Rect, kSetupFieldCount> inputs{};  // the password's is empty under OAuth
  std::array<zarn_ui::Rect, kSetupFieldCount> labels{};  // port labels: the "Port" captions
  zarn_ui::Rect sign_in_label, auth_choice, oauth_button;
  zarn_ui::Point oauth_note;
  zarn_ui::Rect imap_tls, smtp_tls;
  zarn_ui::Rect message;  // icon and text
  zarn_ui::Point hint;
  zarn_ui::Rect primary, cancel, remove;  // remove is empty in add mode
};

inline constexpr float kSheetInset = 26;
inline constexpr float kSheetMargin = 48;
inline constexpr float kSheetMaxWidth = 660;
inline constexpr float kSheetRadius = 16;
inline constexpr float kWheelStep = 40;  // points per wheel line

// Lays the sheet out in `window` with the form scrolled by `scroll`, which is
// clamped to 0 … max_scroll first (the clamped value is returned through it).
[[nodiscard]] SheetGeometry lay_out_sheet(const zarn_ui::Rect& window, const SheetMetrics& metrics,
                                          const SheetShape& shape, zarn_ui::TextRenderer& text,
                                          const zarn_ui::Theme& theme, float& scroll);

}  // namespace mail
