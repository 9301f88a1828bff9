/*
 * Handles input, drawing and accessibility for three shell overlays: the shortcut reference, the
 * permanent-delete confirmation and the message context menu. handle_event gives each event to one
 * overlay only, the reference first, then the confirmation, then the menu. The reference never
 * yields a Request, while the confirmation and the menu answer with ConfirmPurge or RunCommand and
 * close themselves as they do. semantic_action reaches the same results from assistive actions by
 * parsing back the node ids that purge_node and menu_node build with the two prefixes. The menu
 * and the confirmation are drawn below the status line, the reference above it.
 */
#include "ui/shell/overlays.h"

#include <algorithm>
#include <string>

#include "ui/shell/access_ids.h"
#include "ui/view/commands.h"
#include "zarn_ui/painter.h"

namespace mail {

namespace {

using zarn_ui::AccessNode;
using zarn_ui::AccessRole;
using zarn_ui::Event;
using zarn_ui::Key;
using zarn_ui::KeyPress;
using zarn_ui::SemanticAction;
using zarn_ui::TextEvent;

// Menu item ids read "mail.context:<message id>:<item index>"; purge button ids end in "confirm"
// or "cancel".
constexpr std::string_view context_prefix = "mail.context:";
constexpr std::string_view purge_prefix = "mail.bulk-purge:";

using access_ids::after;
using access_ids::node;
using access_ids::parse_index;

// The key that activates a context-menu item while the menu is open.
std::optional<std::string_view> menu_key(MessageCommand code) {
  // An item's shortcut text is shown only when one of its command's bindings carries the Menu
  // scope bit.
  const CommandInfo& c = command_info(*command_of(code));
  const bool in_menu = std::any_of(c.keys.begin(), c.keys.end(), [](const KeyBinding& k) {
    return (k.scopes & static_cast<std::uint8_t>(KeyScope::Menu)) != 0;
  });
  if (!in_menu) return std::nullopt;
  return c.keys_text;
}

}  // namespace

// --- input ---

std::optional<ShellOverlays::Request> ShellOverlays::handle_event(const Event& event,
                                                                  const zarn_ui::Rect& window,
                                                                  float text_scale) {
  // While the reference is open it takes every event, so neither the confirmation nor the menu
  // sees input, and nothing is returned.
  if (reference_open_) {
    handle_reference(event, window, text_scale);
    return std::nullopt;
  }
  if (purge_) return handle_confirmation(event, window);
  if (menu_) return handle_menu(event, window, text_scale);
  return std::nullopt;
}

void ShellOverlays::handle_reference(const Event& event, const zarn_ui::Rect& window,
                                     float text_scale) {
  // The predicate accepts every command, so any key bound in the Reference scope closes it.
  if (command_for_key(event, KeyScope::Reference, [](Command) { return true; })) {
    reference_open_ = false;
  } else if (const auto* press = std::get_if<zarn_ui::PointerPress>(&event)) {
    const ShortcutReferenceLayout layout(window, text_scale);
    // A left press outside the panel or on its close button closes it; other presses inside the
    // panel change nothing.
    if (press->button == zarn_ui::PointerButton::Left &&
        (!layout.panel.contains(press->pos) || layout.close.contains(press->pos))) {
      reference_open_ = false;
    }
  } else if (const auto* wheel = std::get_if<zarn_ui::Wheel>(&event)) {
    const ShortcutReferenceLayout layout(window, text_scale);
    // Line steps are 36 units per line times text_scale (dy 2 at scale 1.5 gives 108); other units
    // pass as given, and the result is held within 0 and the layout's overflow.
    const float step =
        wheel->unit == zarn_ui::Wheel::Unit::Lines ? wheel->dy * 36 * text_scale : wheel->dy;
    reference_scroll_ = std::clamp(reference_scroll_ + step, 0.0f, layout.overflow());
  }
}

std::optional<ShellOverlays::Request> ShellOverlays::handle_confirmation(
    const Event& event, const zarn_ui::Rect& window) {
  if (const auto* k = std::get_if<KeyPress>(&event)) {
    if (k->key == Key::Escape) {
      purge_.reset();
    } else if (k->key == Key::Enter) {
      purge_.reset();
      return ConfirmPurge{};
    }
  } else if (const auto* press = std::get_if<zarn_ui::PointerPress>(&event)) {
    if (press->button != zarn_ui::PointerButton::Left) return std::nullopt;
    const PurgeDialogLayout layout(window);
    if (layout.confirm.contains(press->pos)) {
      purge_.reset();
      return ConfirmPurge{};
    }
    // A left press on Cancel or outside the dialog cancels; elsewhere inside the dialog it stays
    // open, and other buttons are ignored.
    if (layout.cancel.contains(press->pos) || !layout.dialog.contains(press->pos)) purge_.reset();
  }
  return std::nullopt;
}

std::optional<ShellOverlays::Request> ShellOverlays::handle_menu(const Event& event,
                                                                 const zarn_ui::Rect& window,
                                                                 float text_scale) {
  ContextMenuState& menu = *menu_;
  const std::size_t n = menu.items.size();
  // A command's menu key activates its item, when the menu offers it; the
  // key is taken either way.
  bool matched = false;
  // A command counts as offered only if it has a message code that is one of this menu's items.
  const auto offered = [&](Command id) {
    const auto code = command_info(id).message_code;
    return code && std::find(menu.items.begin(), menu.items.end(), *code) != menu.items.end();
  };
  // `matched` reports a key bound in the Menu scope even when its item is not offered; such a key
  // is swallowed below rather than moving focus.
  if (const auto id = command_for_key(event, KeyScope::Menu, offered, &matched)) {
    const auto at =
        std::find(menu.items.begin(), menu.items.end(), *command_info(*id).message_code);
    return activate(static_cast<std::size_t>(at - menu.items.begin()));
  }
  if (matched) return std::nullopt;
  if (const auto* t = std::get_if<TextEvent>(&event)) {
    // Space is taken both as text and as a key press, so either form activates the focused item.
    if (t->text == " ") return activate(menu.focused);
  } else if (const auto* k = std::get_if<KeyPress>(&event)) {
    switch (k->key) {
      case Key::Space:
      case Key::Enter:
        return activate(menu.focused);
      case Key::Tab:
      case Key::Down:
        // Focus wraps: with four items, Down from 3 gives 0, and Up from 0 gives (0 + 4 - 1) % 4 =
        // 3; adding n first keeps the unsigned value from going below zero.
        menu.focused = (menu.focused + 1) % n;
        break;
      case Key::Up:
        menu.focused = (menu.focused + n - 1) % n;
        break;
      case Key::End:
        menu.focused = n - 1;
        break;
      case Key::Home:
        menu.focused = 0;
        break;
      case Key::Escape:
        menu_.reset();
        break;
      default:
        break;
    }
  } else if (const auto* press = std::get_if<zarn_ui::PointerPress>(&event)) {
    const ContextMenuLayout layout(menu, window, text_scale);
    const auto item = layout.item_at(press->pos);
    // A left press on an item activates it; a non-left press or any press outside the panel closes
    // the menu; a left press on the panel between items does nothing.
    if (press->button == zarn_ui::PointerButton::Left && item) return activate(*item);
    if (press->button != zarn_ui::PointerButton::Left || !layout.panel.contains(press->pos)) {
      menu_.reset();
    }
  }
  return std::nullopt;
}

std::optional<ShellOverlays::Request> ShellOverlays::activate(std::size_t index) {
  // The menu is closed before the RunCommand goes back, so a second activation of the same item
  // finds no menu and returns nothing.
  if (!menu_ || index >= menu_->items.size()) return std::nullopt;
  RunCommand run{menu_->message, menu_->items[index]};
  menu_.reset();
  return run;
}

std::optional<ShellOverlays::Request> ShellOverlays::semantic_action(std::string_view node_id,
                                                                     SemanticAction action,
                                                                     bool& handled) {
  handled = false;
  // A purge id never falls through to the menu branch, even when no confirmation is open.
  if (const auto what = after(node_id, purge_prefix)) {
    if (!purge_ || action != SemanticAction::Activate) return std::nullopt;
    if (*what == "confirm") {
      handled = true;
      purge_.reset();
      return ConfirmPurge{};
    }
    if (*what == "cancel") {
      handled = true;
      purge_.reset();
    }
    return std::nullopt;
  }
  const auto id_rest = after(node_id, context_prefix);
  if (!id_rest || !menu_) return std::nullopt;
  const std::string_view rest = *id_rest;
  // The index follows the last colon, and everything before it is read as the message id.
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto id = Uuid::parse(rest.substr(0, colon));
  const auto index = parse_index(rest.substr(colon + 1));
  // Only the open menu's items: a stale id of another message does nothing.
  if (!id || !index || *id != menu_->message || *index >= menu_->items.size()) {
    return std::nullopt;
  }
  if (action == SemanticAction::Activate) {
    handled = true;
    return activate(*index);
  }
  if (action == SemanticAction::Focus) {
    handled = true;
    // Focus only moves the highlight, as the arrow keys do, and runs nothing.
    menu_->focused = *index;
  }
  return std::nullopt;
}

// --- drawing ---

void ShellOverlays::draw_below_status(zarn_ui::Painter& p, const zarn_ui::Rect& window,
                                      const MessageRecord* menu_message,
                                      const zarn_ui::Theme& theme) const {
  if (menu_) {
    // The menu is drawn first, so a confirmation open at the same time paints over it.
    draw_context_menu(p, *menu_, ContextMenuLayout(*menu_, window, theme.text_scale),
                      menu_message, theme);
  }
  if (purge_) draw_purge_dialog(p, window, *purge_, PurgeDialogLayout(window), theme);
}

void ShellOverlays::draw_above_status(zarn_ui::Painter& p, const zarn_ui::Rect& window,
                                      const zarn_ui::Theme& theme) const {
  if (!reference_open_) return;
  draw_shortcut_reference(p, window, ShortcutReferenceLayout(window, theme.text_scale),
                          reference_scroll_, theme);
}

// --- accessibility ---

AccessNode ShellOverlays::reference_node(const zarn_ui::Rect& window, float text_scale) const {
  AccessNode dialog(AccessRole::Dialog, std::string(shortcuts_accessible_name));
  dialog.with_description(std::string(shortcuts_accessible_description));
  dialog.with_bounds(ShortcutReferenceLayout(window, text_scale).panel);
  std::vector<AccessNode> rows;
  // Each shortcut row becomes a text child named by its description, with its keys as the value.
  for (const ShortcutRow& row : shortcut_rows()) {
    AccessNode text(AccessRole::Text, std::string(row.description));
    text.value = row.keys;
    rows.push_back(std::move(text));
  }
  dialog.with_children(std::move(rows));
  return dialog;
}

AccessNode ShellOverlays::menu_node(const zarn_ui::Rect& window, float text_scale,
                                    const MessageRecord* message) const {
  // menu_ is dereferenced unchecked, so this is called only while a menu is open, as purge_node is
  // only while a confirmation is.
  const ContextMenuState& menu = *menu_;
  const ContextMenuLayout layout(menu, window, text_scale);
  AccessNode panel(AccessRole::Menu, "Message actions");
  panel.with_description(
      "Use Up and Down Arrow to choose an action, Enter to activate, or Escape to close.");
  panel.with_bounds(layout.panel);
  // This prefix must match what semantic_action parses back: the context prefix, the message id, a
  // colon, then the item index.
  const std::string prefix = std::string(context_prefix) + menu.message.to_string() + ":";
  std::vector<AccessNode> items;
  for (std::size_t i = 0; i < menu.items.size(); ++i) {
    AccessNode item = node(AccessRole::MenuItem, std::string(menu_label(menu.items[i], message)),
                           prefix + std::to_string(i));
    if (const auto key = menu_key(menu.items[i])) {
      item.with_description("Shortcut: " + std::string(*key));
    }
    item.with_bounds(layout.items[i]);
    // The keyboard-focused item is marked selected, so assistive tools follow the arrow keys.
    item.selected = i == menu.focused;
    items.push_back(std::move(item));
  }
  panel.with_children(std::move(items));
  return panel;
}

AccessNode ShellOverlays::purge_node(const zarn_ui::Rect& window) const {
  const std::size_t n = *purge_;
  const PurgeDialogLayout layout(window);
  AccessNode dialog(AccessRole::Dialog, "Delete permanently?");
  // A count of one reads "1 trashed message"; any other count uses the plural.
  dialog.with_description(std::to_string(n) + " trashed " + (n == 1 ? "message" : "messages") +
                          " will be removed from this mailbox and cannot be recovered from the "
                          "server.");
  dialog.with_bounds(layout.dialog);
  AccessNode cancel = node(AccessRole::Button, "Cancel", std::string(purge_prefix) + "cancel");
  cancel.with_bounds(layout.cancel);
  AccessNode confirm =
      node(AccessRole::Button, "Delete permanently", std::string(purge_prefix) + "confirm");
  confirm.with_bounds(layout.confirm);
  dialog.with_children({std::move(cancel), std::move(confirm)});
  return dialog;
}

}  // namespace mail
