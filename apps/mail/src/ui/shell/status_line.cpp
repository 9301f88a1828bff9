/*
 * Two stateless helpers that shape status text for display and pick its tone.
 */
#include "ui/shell/status_line.h"

#include <initializer_list>

#include "text_codec/ascii.h"

namespace mail {

std::string status_display_text(std::string_view text) {
  std::string shown(text);
  // Only the first byte is touched, and to_lower changes only an ASCII capital.
  if (!shown.empty()) shown[0] = text_codec::to_lower(shown[0]);
  return shown;
}

zarn_ui::Tone status_tone(std::string_view text) {
  const std::string lower = text_codec::to_lower(text);
  auto has_any = [&](std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) {
      if (lower.find(w) != std::string::npos) return true;
    }
    return false;
  };
  // Error is checked first, so "Sync failed" holds both "sync" and "failed" but reads as Error.
  if (has_any({"failed", "couldn’t", "couldn't", "error"})) return zarn_ui::Tone::Error;
  if (has_any({"offline", "isn't available"})) return zarn_ui::Tone::Warning;
  if (has_any({"sync", "connecting", "opening"})) return zarn_ui::Tone::Progress;
  return zarn_ui::Tone::Information;
}

}  // namespace mail
