#pragma once
// The surfaces the shell draws over its panes itself: the message context
// menu, the permanent-deletion confirmation and the keyboard shortcut
// reference. Geometry, labels and drawing; MailApp routes input to them.
//
//   context menu ........ menu_items, menu_label, ContextMenuLayout, draw_context_menu
//   confirmation ........ PurgeDialogLayout, draw_purge_dialog
//   shortcut reference .. shortcut_rows, ShortcutReferenceLayout, draw_shortcut_reference

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/view/mail_view.h"
#include "zarn_ui/geometry.h"
#include "zarn_ui/theme.h"

namespace zarn_ui {
class Painter;
}

namespace mail {

// --- context menu ---

struct ContextMenuState {
  Uuid message;
  zarn_ui::Point anchor;
  std::vector<MessageCommand> items;
  std::size_t focused = 0;
};

// The command table's menu commands; "Move to Inbox" only outside the Inbox.
[[nodiscard]] std::vector<MessageCommand> menu_items(const MessageRecord& message);
// The item's label for this message, from the command table ("Mark unread"
// for a read one …).
[[nodiscard]] std::string_view menu_label(MessageCommand code, const MessageRecord* message);

struct ContextMenuLayout {
  zarn_ui::Rect panel;
  std::vector<zarn_ui::Rect> items;
  float scale = 1;  // the text scale, clamped to 0.75–2
  ContextMenuLayout(const ContextMenuState& menu, const zarn_ui::Rect& window, float text_scale);
  // The item under the point, if any.
  [[nodiscard]] std::optional<std::size_t> item_at(zarn_ui::Point p) const;
};

void draw_context_menu(zarn_ui::Painter& p, const ContextMenuState& menu,
                       const ContextMenuLayout& layout, const MessageRecord* message,
                       const zarn_ui::Theme& theme);

// --- permanent-deletion confirmation ---

struct PurgeDialogLayout {
  zarn_ui::Rect dialog, cancel, confirm;
  explicit PurgeDialogLayout(const zarn_ui::Rect& window);
};

void draw_purge_dialog(zarn_ui::Painter& p, const zarn_ui::Rect& window, std::size_t count,
                       const PurgeDialogLayout& layout, const zarn_ui::Theme& theme);

// --- keyboard shortcut reference ---

// The rows of the command table's reference, with their keys.
struct ShortcutRow {
  std::string_view description;
  std::string keys;
};
[[nodiscard]] const std::vector<ShortcutRow>& shortcut_rows();

inline constexpr std::string_view shortcuts_accessible_name = "Mail keyboard shortcuts";
inline constexpr std::string_view shortcuts_accessible_description =
    "Shortcut reference. Open marks the selected message read; Preview keeps its unread state.";

struct ShortcutReferenceLayout {
  zarn_ui::Rect panel, close, content;  // content: the scrolled area
  bool compact = false;
  float row_step = 0;
  float content_height = 0;  // of every row, before scrolling
  ShortcutReferenceLayout(const zarn_ui::Rect& window, float text_scale);
  // How far the rows can scroll.
  [[nodiscard]] float overflow() const;
};

void draw_shortcut_reference(zarn_ui::Painter& p, const zarn_ui::Rect& window,
                             const ShortcutReferenceLayout& layout, float scroll,
                             const zarn_ui::Theme& theme);

}  // namespace mail
