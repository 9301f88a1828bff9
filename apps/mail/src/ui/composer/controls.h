#pragma once
// The composer's controls: each has a region kind (what the pointer hits), a
// control id (the accessibility node "mail.compose:{id}") and an accessible
// label. Kinds 14–22 are the formatting toolbar, shown in rich-text mode only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zarn_ui/geometry.h"

namespace mail {

enum class ComposeRegion : std::uint8_t {
  TitleBar = 0,
  Send = 1,
  Discard = 2,
  Save = 3,
  Attach = 4,
  CcBcc = 5,
  Dock = 6,
  Close = 7,
  Format = 8,
  To = 9,
  Cc = 10,
  Bcc = 11,
  Subject = 12,
  Body = 13,
  Bold = 14,
  Italic = 15,
  Underline = 16,
  Heading1 = 17,
  Heading2 = 18,
  Bullet = 19,
  Numbered = 20,
  Quote = 21,
  Link = 22,
  PromptField = 23,
  PromptAdd = 24,
  PromptCancel = 25,
  From = 26,
};

struct HitRegion {
  zarn_ui::Rect rect;
  ComposeRegion kind = ComposeRegion::TitleBar;
};

struct ControlInfo {
  ComposeRegion kind;
  std::string_view id;     // "to", "send", …
  std::string_view label;  // the accessible label
};

// The controls that have an id, in the order of the accessibility tree.
std::span<const ControlInfo> composer_controls();
std::optional<ControlInfo> control_by_id(std::string_view id);
std::optional<ControlInfo> control_of(ComposeRegion kind);
bool is_formatting(ComposeRegion kind);

inline constexpr std::string_view compose_node_prefix = "mail.compose:";
// "mail.compose:{id}".
std::string compose_node_id(std::string_view control_id);

// A keyed text of the window's resource, or `fallback` while the resource
// is not registered.
std::string keyed_text(std::string_view key, std::string_view fallback);

}  // namespace mail
