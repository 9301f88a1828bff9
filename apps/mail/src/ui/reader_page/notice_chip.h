#pragma once
// The one-line chip under the reader's body area that says which presentation
// of an HTML message is shown. In its HTML forms it is clickable and loads or
// blocks remote images.

#include <cstddef>
#include <string_view>

#include "zarn_ui/geometry.h"

namespace zarn_ui {
class Painter;
class TextRenderer;
struct Theme;
}  // namespace zarn_ui

namespace mail {

enum class NoticeKind {
  SafeText,       // the text presentation stands in for the page
  RemoteBlocked,  // the page is shown, remote content blocked
  RemoteLoaded,   // the page is shown with remote images, and some arrived
  // Remote content allowed, and what became of it (the chip never says that
  // pictures were loaded when none were):
  RemoteLoading,  // some are still on their way
  RemoteFailed,   // none could be loaded
  RemoteNone,     // the message has no remote pictures
};

// The allowed-content chip for where the page's remote pictures stand.
[[nodiscard]] NoticeKind remote_notice(std::size_t asked, std::size_t arrived, std::size_t failed);

struct NoticeChip {
  NoticeKind kind = NoticeKind::SafeText;
  zarn_ui::Rect rect;
  bool clickable = false;
};

std::string_view notice_text(NoticeKind kind);
// Hover help of the clickable forms.
inline constexpr std::string_view notice_chip_help = "Load or block remote images";

// Where the chip of `kind` goes under `body`: at its left edge, 8 below its
// bottom, 28 high, as wide as its icon, text and padding.
NoticeChip layout_notice_chip(zarn_ui::TextRenderer& text, const zarn_ui::Theme& theme,
                              const zarn_ui::Rect& body, NoticeKind kind);
// Draws it; `hovered` lifts its surface.
void draw_notice_chip(zarn_ui::Painter& painter, const zarn_ui::Theme& theme,
                      const NoticeChip& chip, bool hovered);

}  // namespace mail
