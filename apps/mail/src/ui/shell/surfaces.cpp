/*
 * Lays out and paints the shell's overlays: the per-message context menu, the permanent-deletion
 * confirmation and the keyboard shortcut reference. Each overlay has a layout struct built from
 * the window rectangle, plus a text scale for the menu and the reference, and a draw function that
 * paints from that layout, so the rectangles used for painting are the same ones used for hit
 * testing. Menu entries, labels and icons come from the command table in commands, and the
 * shortcut rows are built once from its reference rows. That cached row list is the only state
 * kept between calls.
 */
#include "ui/shell/surfaces.h"

#include "ui/view/commands.h"

#include <algorithm>

#include "zarn_ui/icon.h"
#include "zarn_ui/painter.h"
#include "zarn_ui/surfaces.h"
#include "zarn_ui/text.h"

namespace mail {

using zarn_ui::Color;
using zarn_ui::IconKind;
using zarn_ui::Point;
using zarn_ui::Rect;
using zarn_ui::TextStyle;

namespace {

// A modal panel: the window dimmed behind it, then a raised card.
void modal_panel(zarn_ui::Painter& p, const Rect& window, const Rect& panel,
                 const zarn_ui::Theme& theme, float radius) {
  // Order matters: the scrim dims the whole window first, and the shadow, card and outline are
  // then painted over it, so only the panel stays undimmed.
  p.fill_rect(window, theme.colors.scrim);
  zarn_ui::surface::shadow(p, panel, radius, theme);
  zarn_ui::surface::card(p, panel, theme, radius);
  zarn_ui::surface::edge_outline(p, panel, radius, theme);
}

// The label is inset 6 on each side, so it gets the button width minus 12, and is centred
// vertically by its line height. A longer label is elided.
void button(zarn_ui::Painter& p, const Rect& r, std::string_view label, Color fill, Color text,
            const zarn_ui::Theme& theme) {
  p.fill_rounded_rect(r, theme.spacing.radius_small, fill);
  const TextStyle style{.size = theme.text(12.5f), .weight = 2, .color = text};
  zarn_ui::TextRenderer& tr = p.text();
  const float h = tr.line_height(style);
  tr.draw_elided(p, label, {r.left + 6, r.top + (r.height() - h) / 2}, r.width() - 12, style,
                 zarn_ui::Align::Center);
}

}  // namespace

// --- context menu ---

std::vector<MessageCommand> menu_items(const MessageRecord& message) {
  std::vector<MessageCommand> items;
  for (const Command id : menu_commands()) {
    // Moving to the Inbox is offered only outside it.
    if (id == Command::MoveToInbox && message.folder == FolderRole::Inbox) continue;
    // Dereferenced without a check: every command from menu_commands must carry a message code.
    items.push_back(*command_info(id).message_code);
  }
  return items;
}

std::string_view menu_label(MessageCommand code, const MessageRecord* message) {
  return command_label(*command_of(code), message);
}

ContextMenuLayout::ContextMenuLayout(const ContextMenuState& menu, const Rect& window,
                                     float text_scale)
    : scale(std::clamp(text_scale, 0.75f, 2.0f)) {
  const float s = scale;
  const float w = 248 * s;
  // The height is a 54 px header plus 36 px per item, all scaled. Five items at scale 1 give a
  // panel 248 wide and 234 tall.
  const float h = (36 * static_cast<float>(menu.items.size()) + 54) * s;
  // The panel is first pulled left and up so it ends 8 px inside the right and bottom edges. With
  // the anchor at x 900 and the window's right edge at 1000: min(900, 1000 - 8 - 248) = 744.
  float x = std::min(menu.anchor.x, window.right - 8 - w);
  float y = std::min(menu.anchor.y, window.bottom - 8 - h);
  // The max is applied last, so a menu larger than the window is pinned 4 px from the top-left
  // corner and may run off the bottom or right.
  x = std::max(x, window.left + 4);
  y = std::max(y, window.top + 4);
  panel = Rect::xywh(x, y, w, h);
  for (std::size_t i = 0; i < menu.items.size(); ++i) {
    // Item i spans 48 + 36i to 48 + 36(i+1) below the panel top, inset 6 at the sides. The last
    // row ends at 48 + 36n, which leaves 6 of the header's 54 as a bottom margin.
    items.push_back(Rect{panel.left + 6 * s, panel.top + (48 + 36 * static_cast<float>(i)) * s,
                         panel.right - 6 * s,
                         panel.top + (48 + 36 * static_cast<float>(i + 1)) * s});
  }
}

std::optional<std::size_t> ContextMenuLayout::item_at(Point p) const {
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Rows are tested in menu order, and the first one containing the point gives the index into
    // menu.items.
    if (items[i].contains(p)) return i;
  }
  return std::nullopt;
}

void draw_context_menu(zarn_ui::Painter& p, const ContextMenuState& menu,
                       const ContextMenuLayout& layout, const MessageRecord* message,
                       const zarn_ui::Theme& theme) {
  const float s = layout.scale;
  const Rect& r = layout.panel;
  const float radius = theme.spacing.radius;
  zarn_ui::surface::shadow(p, r, radius, theme, 14);
  zarn_ui::surface::card(p, r, theme, radius);
  zarn_ui::surface::edge_outline(p, r, radius, theme);
  zarn_ui::TextRenderer& tr = p.text();
  zarn_ui::Icon::draw(p, IconKind::Notice,
                      Rect::xywh(r.left + 14 * s, r.top + 11 * s, 16 * s, 16 * s),
                      theme.colors.accent);
  tr.draw(p, "Message actions", {r.left + 38 * s, r.top + 10 * s},
          TextStyle{.size = theme.text(12.5f), .weight = 2, .color = theme.colors.text});
  // With no message the header's second line repeats the title instead of showing a subject.
  const std::string_view subject = message ? std::string_view(message->subject) : "Message actions";
  tr.draw_elided(p, subject, {r.left + 38 * s, r.top + 25 * s}, r.width() - 48 * s,
                 TextStyle{.size = theme.text(10.5f), .color = theme.colors.text_muted});
  const TextStyle label{.size = theme.text(13), .color = theme.colors.text};
  for (std::size_t i = 0; i < layout.items.size(); ++i) {
    const Rect& row = layout.items[i];
    // menu.focused indexes layout.items, so the layout has to be built from the same menu state
    // being drawn.
    if (i == menu.focused) p.fill_rounded_rect(row, theme.spacing.radius_small, theme.colors.hover);
    const float icon = 16 * s;
    const Command id = *command_of(menu.items[i]);
    // The icon's on state holds only when a message is given and command_state is true for it.
    // This is how ToggleRead and ToggleStar show their alternate icons.
    zarn_ui::Icon::draw(p, command_icon(id, message && command_state(id, *message)),
                        Rect::xywh(row.left + 10 * s, row.center().y - icon / 2, icon, icon),
                        theme.colors.text_muted);
    tr.draw_elided(p, menu_label(menu.items[i], message),
                   {row.left + 36 * s, row.center().y - tr.line_height(label) / 2},
                   row.width() - 44 * s, label);
  }
}

// --- permanent-deletion confirmation ---

PurgeDialogLayout::PurgeDialogLayout(const Rect& window) {
  // The dialog is at most 420 by 206 and keeps 20 px clear on each side of the window. In a 1000
  // by 700 window it is 420 by 206 at (290, 247).
  const float w = std::min(window.width() - 40, 420.0f);
  const float h = std::min(window.height() - 40, 206.0f);
  dialog = Rect::xywh(window.left + (window.width() - w) / 2,
                      window.top + (window.height() - h) / 2, w, h);
  const float bottom = dialog.bottom - 18;
  // Both buttons are 34 tall and end 18 above the dialog's bottom. Confirm is 142 wide and ends 24
  // from the right edge; cancel is 86 wide and ends 10 to confirm's left.
  confirm = Rect{dialog.right - 24 - 142, bottom - 34, dialog.right - 24, bottom};
  cancel = Rect{confirm.left - 10 - 86, bottom - 34, confirm.left - 10, bottom};
}

void draw_purge_dialog(zarn_ui::Painter& p, const Rect& window, std::size_t count,
                       const PurgeDialogLayout& layout, const zarn_ui::Theme& theme) {
  const Rect& d = layout.dialog;
  modal_panel(p, window, d, theme, theme.spacing.radius_large);
  zarn_ui::Icon::draw(p, IconKind::Notice, Rect::xywh(d.left + 24, d.top + 24, 28, 28),
                      theme.colors.error);
  zarn_ui::TextRenderer& tr = p.text();
  const float text_width = d.width() - 64 - 20;
  tr.draw_elided(p, "Delete permanently?", {d.left + 64, d.top + 27}, text_width,
                 TextStyle{.size = theme.text(20), .weight = 3, .color = theme.colors.text});
  // Only a count of exactly 1 takes the singular, so 0 reads "0 trashed messages".
  const std::string line = std::to_string(count) + " trashed " +
                           (count == 1 ? "message" : "messages") +
                           " will be removed from this mailbox.";
  const TextStyle body{.size = theme.text(13), .color = theme.colors.text_muted};
  tr.draw_elided(p, line, {d.left + 64, d.top + 76}, text_width, body);
  tr.draw_elided(p, "This cannot be undone or recovered from the server.",
                 {d.left + 64, d.top + 100}, text_width, body);
  button(p, layout.cancel, "Cancel", theme.colors.surface_sunken, theme.colors.text, theme);
  button(p, layout.confirm, "Delete permanently", theme.colors.error, Color::hex(0xffffff), theme);
}

// --- keyboard shortcut reference ---

const std::vector<ShortcutRow>& shortcut_rows() {
  // Built on the first call and reused afterwards, so the returned reference stays valid and the
  // row order matches reference_rows.
  static const std::vector<ShortcutRow> rows = [] {
    std::vector<ShortcutRow> out;
    for (const ReferenceRow& row : reference_rows()) {
      out.push_back({row.description, reference_keys(row)});
    }
    return out;
  }();
  return rows;
}

namespace {
constexpr float kPanelPadding = 24;
// The wide reference's rows per column: the first column holds the larger half.
std::size_t reference_column_rows() {
  // Rounds up: 7 rows put 4 in the first column and 3 in the second.
  return (shortcut_rows().size() + 1) / 2;
}
constexpr float kHeaderHeight = 84;  // title and subtitle
}  // namespace

ShortcutReferenceLayout::ShortcutReferenceLayout(const Rect& window, float text_scale) {
  // The width is 700 at most, keeps 24 px clear each side of the window and is never below 120.
  const float w = std::max(std::min(700.0f, window.width() - 48), 120.0f);
  // When the panel is narrower than 620 scaled units the reference becomes one column with taller
  // 43-unit rows instead of two columns of 27.
  compact = w < 620 * text_scale;
  row_step = (compact ? 43 : 27) * text_scale;
  const std::size_t rows = compact ? shortcut_rows().size() : reference_column_rows();
  content_height = row_step * static_cast<float>(rows);
  // Two columns of 5 rows at scale 1 want 84 + 135 + 48 = 267. The clamp below can make the
  // content rect shorter than content_height, and that gap is what scrolls.
  const float wanted = kHeaderHeight + content_height + 2 * kPanelPadding;
  const float h = std::max(std::min(wanted, window.height() - 48), 120.0f);
  panel = Rect::xywh(window.left + (window.width() - w) / 2, window.top + (window.height() - h) / 2,
                     w, h);
  close = Rect::xywh(panel.right - 16 - 28, panel.top + 16, 28, 28);
  content = Rect{panel.left + kPanelPadding, panel.top + kPanelPadding + kHeaderHeight,
                 panel.right - kPanelPadding, panel.bottom - kPanelPadding};
}

float ShortcutReferenceLayout::overflow() const {
  // Never negative: rows that fit leave nothing to scroll.
  return std::max(content_height - content.height(), 0.0f);
}

void draw_shortcut_reference(zarn_ui::Painter& p, const Rect& window,
                             const ShortcutReferenceLayout& layout, float scroll,
                             const zarn_ui::Theme& theme) {
  const Rect& r = layout.panel;
  modal_panel(p, window, r, theme, theme.spacing.radius_large);
  zarn_ui::TextRenderer& tr = p.text();
  const float inner = r.width() - 2 * kPanelPadding;
  tr.draw_elided(p, layout.compact ? "Shortcuts" : "Keyboard shortcuts",
                 {r.left + kPanelPadding, r.top + kPanelPadding}, inner - 36,
                 TextStyle{.size = theme.text(18), .weight = 3, .color = theme.colors.text});
  tr.draw_elided(p,
                 layout.compact
                     ? "Mail’s shortcuts use the same actions as buttons and menus."
                     : "Opening marks mail read. Preview is explicitly read-state neutral.",
                 {r.left + kPanelPadding, r.top + kPanelPadding + 32}, inner,
                 TextStyle{.size = theme.text(12), .color = theme.colors.text_muted});
  zarn_ui::Icon::draw(p, IconKind::Close, layout.close.inset(6), theme.colors.text_muted);

  // Clipping to the content rect hides rows scrolled above or below it; the restore at the end
  // pairs with this save.
  p.save();
  p.clip(layout.content);
  const TextStyle description{.size = theme.text(12), .color = theme.colors.text};
  const TextStyle keys{.size = theme.text(11), .weight = 2, .color = theme.colors.text};
  const auto& rows = shortcut_rows();
  const float gap = 24;
  const float column_width =
      layout.compact ? layout.content.width() : (layout.content.width() - gap) / 2;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t half = reference_column_rows();
    // In two-column mode row i goes to the first column while i < half; otherwise it goes to the
    // second at line i - half.
    const std::size_t column = layout.compact ? 0 : (i < half ? 0 : 1);
    const std::size_t line = layout.compact ? i : (i < half ? i : i - half);
    const float left = layout.content.left + static_cast<float>(column) * (column_width + gap);
    // The scroll offset moves every row up together; rows outside the content rect are still
    // drawn, but clipped.
    const float top = layout.content.top - scroll + layout.row_step * static_cast<float>(line);
    const float key_width = tr.measure(rows[i].keys, keys) + 14;
    const float key_height = tr.line_height(keys) + 6;
    // The key cap is right-aligned in its column and padded 7 across and 3 down; the description
    // gets what is left, minus a 12 px gap.
    const Rect cap = Rect::xywh(left + column_width - key_width, top, key_width, key_height);
    p.fill_rounded_rect(cap, 5, theme.colors.surface_sunken);
    p.stroke_rounded_rect(cap.inset(0.5f), 5, theme.colors.border, 1);
    tr.draw(p, rows[i].keys, {cap.left + 7, cap.top + 3}, keys);
    tr.draw_elided(p, rows[i].description,
                   {left, top + (key_height - tr.line_height(description)) / 2},
                   column_width - key_width - 12, description);
  }
  p.restore();
}

}  // namespace mail
