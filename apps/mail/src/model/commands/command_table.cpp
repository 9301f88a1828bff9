/*
 * Holds the one static table of command data, indexed by Command, and the key bindings, surface
 * lists and shortcut-reference rows it points into. Every lookup below reads these namespace-scope
 * arrays, so the spans it hands out stay valid for the whole program. Labels are chosen per
 * message through command_state, falling back from button label to label and from description to
 * label. command_surfaces answers membership by scanning the same lists the surface functions
 * return.
 */
#include "model/commands/command_table.h"

#include <algorithm>
#include <array>

namespace mail {

namespace {

// KeyScope values as plain bytes, so bindings can OR them into one scopes mask; each is a distinct
// bit (1, 2, 4, 8).
constexpr auto window = static_cast<std::uint8_t>(KeyScope::Window);
constexpr auto menu = static_cast<std::uint8_t>(KeyScope::Menu);
constexpr auto reference = static_cast<std::uint8_t>(KeyScope::Reference);
constexpr auto composer = static_cast<std::uint8_t>(KeyScope::Composer);

// The keys of each command, by name.
constexpr std::array<KeyBinding, 1> reply_keys{{{"r", KeyMods::None, window | menu}}};
// Only in the open context menu; in the window "u" belongs to MarkUnread and BulkUnread, both left
// at the default Window scope with no modifier, and this table does not choose between them.
constexpr std::array<KeyBinding, 1> toggle_read_keys{{{"u", KeyMods::None, menu}}};
constexpr std::array<KeyBinding, 1> mark_unread_keys{{{"u"}}};
constexpr std::array<KeyBinding, 1> star_keys{{{"s", KeyMods::None, window | menu}}};
constexpr std::array<KeyBinding, 1> archive_keys{{{"e", KeyMods::None, window | menu}}};
// Unmodified Delete or Backspace in the window; with any modifiers while the menu is open, so
// Shift-Delete in the window does not match here and is left to bulk_purge_keys.
constexpr std::array<KeyBinding, 4> delete_keys{{
    {"Delete"},
    {"Backspace"},
    {"Delete", KeyMods::Any, menu},
    {"Backspace", KeyMods::Any, menu},
}};
constexpr std::array<KeyBinding, 1> open_keys{{{"Enter"}}};
constexpr std::array<KeyBinding, 1> preview_keys{{{"p"}}};
constexpr std::array<KeyBinding, 1> down_keys{{{"Down", KeyMods::Any}}};
constexpr std::array<KeyBinding, 1> up_keys{{{"Up", KeyMods::Any}}};
// Slash unmodified, or Control/Super plus f without Alt (Chord).
constexpr std::array<KeyBinding, 2> search_keys{{{"/"}, {"f", KeyMods::Chord}}};
constexpr std::array<KeyBinding, 1> compose_keys{{{"c"}}};
constexpr std::array<KeyBinding, 1> refresh_keys{{{"F5", KeyMods::Any}}};
constexpr std::array<KeyBinding, 1> toggle_selection_keys{{{"x"}}};
constexpr std::array<KeyBinding, 1> select_all_keys{{{"a", KeyMods::Chord}}};
constexpr std::array<KeyBinding, 1> leave_selection_keys{{{"Escape", KeyMods::Any}}};
constexpr std::array<KeyBinding, 1> bulk_archive_keys{{{"e"}}};
constexpr std::array<KeyBinding, 2> bulk_trash_keys{{{"Delete"}, {"Backspace"}}};
constexpr std::array<KeyBinding, 2> bulk_purge_keys{
    {{"Delete", KeyMods::Shift}, {"Backspace", KeyMods::Shift}}};
constexpr std::array<KeyBinding, 1> bulk_unread_keys{{{"u"}}};
// Unmodified "?" in the window opens the reference; close_reference_keys reuses "?" but only in
// Reference scope, so the same key closes it again.
constexpr std::array<KeyBinding, 1> reference_keys_{{{"?"}}};
constexpr std::array<KeyBinding, 2> close_reference_keys{
    {{"Escape", KeyMods::Any, reference}, {"?", KeyMods::None, reference}}};
// Chord plus Enter, and only inside the composer.
constexpr std::array<KeyBinding, 1> send_keys{{{"Enter", KeyMods::Chord, composer}}};

using MC = MessageCommand;

// In the order of Command.
const std::array<CommandInfo, 28> table{{
    {Command::Reply, "reply", "reply", "Reply", "", "R", reply_keys, MC::Reply},
    {Command::ReplyAll, "", "reply-all", "Reply all", "", "", {}, MC::ReplyAll},
    {Command::Forward, "", "forward", "Forward", "", "", {}, MC::Forward},
    {Command::ToggleRead, "read", "read", "Mark read", "Mark unread", "U", toggle_read_keys,
     MC::ToggleRead},
    {Command::MarkUnread, "", "", "Mark unread", "", "U", mark_unread_keys, std::nullopt},
    {Command::ToggleStar, "star", "star", "Star", "Unstar", "S", star_keys, MC::ToggleStar},
    {Command::Archive, "archive", "archive", "Archive", "", "E", archive_keys, MC::Archive},
    {Command::Delete, "delete", "delete", "Delete", "Delete permanently", "Delete", delete_keys,
     MC::Delete, "Delete"},
    {Command::MoveToInbox, "", "", "Move to Inbox", "", "", {}, MC::MoveToInbox},
    {Command::MarkJunk, "", "", "Mark as junk", "", "", {}, MC::MarkJunk},
    {Command::Open, "", "open", "Open message", "", "Enter", open_keys, std::nullopt},
    {Command::Preview, "", "inspect", "Preview without marking read", "", "P", preview_keys,
     std::nullopt},
    {Command::BrowseDown, "", "", "Next message", "", "↓", down_keys, std::nullopt},
    {Command::BrowseUp, "", "", "Previous message", "", "↑", up_keys, std::nullopt},
    {Command::Search, "", "", "Search mail", "", "/ or Cmd/Ctrl-F", search_keys, std::nullopt},
    {Command::Compose, "compose", "compose", "Compose", "", "C", compose_keys, std::nullopt},
    {Command::Refresh, "refresh", "refresh", "Refresh", "", "F5", refresh_keys, std::nullopt},
    {Command::ToggleSelection, "toggle", "", "Select messages for bulk actions",
     "Done selecting messages", "X", toggle_selection_keys, std::nullopt},
    {Command::SelectAll, "select-all", "", "Select all", "", "Cmd/Ctrl-A", select_all_keys,
     std::nullopt, "", "Select all visible messages"},
    {Command::LeaveSelection, "", "", "Done selecting messages", "", "Esc", leave_selection_keys,
     std::nullopt},
    {Command::BulkArchive, "archive", "archive-messages", "Archive", "", "E", bulk_archive_keys,
     std::nullopt, "", "Archive selected messages"},
    {Command::BulkTrash, "delete", "move-messages-to-trash", "Move to Trash", "", "Delete",
     bulk_trash_keys, std::nullopt, "", "Move selected messages to Trash"},
    {Command::BulkPurge, "purge", "purge-trashed-messages", "Delete permanently", "",
     "Shift-Delete", bulk_purge_keys, std::nullopt, "",
     "Delete selected trashed messages permanently"},
    {Command::BulkRead, "read", "mark-messages-read", "Mark read", "", "", {}, std::nullopt, "",
     "Mark selected messages read"},
    {Command::BulkUnread, "unread", "mark-messages-unread", "Mark unread", "", "U",
     bulk_unread_keys, std::nullopt, "", "Mark selected messages unread"},
    {Command::ShortcutReference, "", "", "Keyboard shortcuts", "", "?", reference_keys_,
     std::nullopt},
    {Command::CloseReference, "", "", "Close this reference", "", "Esc", close_reference_keys,
     std::nullopt},
    {Command::Send, "send", "", "Send", "", "Cmd/Ctrl-Enter", send_keys, std::nullopt},
}};

// These lists are the surfaces' orders; command_surfaces finds membership by scanning them, so
// putting a command on a surface means adding it here.
constexpr std::array<Command, 5> toolbar{Command::Reply, Command::Archive, Command::Delete,
                                         Command::ToggleStar, Command::ToggleRead};
constexpr std::array<Command, 5> bulk_bar{Command::BulkArchive, Command::BulkTrash,
                                          Command::BulkPurge, Command::BulkRead,
                                          Command::BulkUnread};
constexpr std::array<Command, 9> context_menu{
    Command::Reply,   Command::ReplyAll, Command::Forward,     Command::ToggleRead, Command::ToggleStar,
    Command::Archive, Command::Delete,   Command::MoveToInbox, Command::MarkJunk};

// One array per reference row, at namespace scope because ReferenceRow keeps only a span into it.
constexpr std::array<Command, 1> row_open{Command::Open};
constexpr std::array<Command, 1> row_preview{Command::Preview};
constexpr std::array<Command, 2> row_browse{Command::BrowseUp, Command::BrowseDown};
constexpr std::array<Command, 1> row_search{Command::Search};
constexpr std::array<Command, 1> row_compose{Command::Compose};
constexpr std::array<Command, 3> row_reply{Command::Reply, Command::ToggleStar, Command::Archive};
constexpr std::array<Command, 2> row_unread{Command::MarkUnread, Command::Delete};
constexpr std::array<Command, 2> row_select{Command::ToggleSelection, Command::SelectAll};
constexpr std::array<Command, 1> row_purge{Command::BulkPurge};
constexpr std::array<Command, 1> row_refresh{Command::Refresh};
constexpr std::array<Command, 1> row_send{Command::Send};
constexpr std::array<Command, 1> row_close{Command::CloseReference};

// Each row's key text is built by reference_keys from its commands, e.g. row_reply gives "R / S /
// E".
const std::array<ReferenceRow, 12> rows{{
    {"Open selected message (marks it read)", row_open},
    {"Preview selected message (keeps unread)", row_preview},
    {"Browse selected message", row_browse},
    {"Search mail", row_search},
    {"Compose", row_compose},
    {"Reply / star / archive", row_reply},
    {"Mark unread / move to Trash", row_unread},
    {"Select messages / select all", row_select},
    {"Permanently delete selected Trash", row_purge},
    {"Refresh current folder", row_refresh},
    {"Send the message being written", row_send},
    {"Close this reference", row_close},
}};

// Linear search; the lists hold at most nine commands.
template <std::size_t N>
bool listed(const std::array<Command, N>& list, Command id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

std::span<const CommandInfo> command_table() {
  return table;
}

// Indexes by the enum's numeric value, which works because the 28 table entries follow Command's
// declaration order one to one; reordering either breaks every lookup, and no range check is made.
const CommandInfo& command_info(Command id) {
  return table[static_cast<std::size_t>(id)];
}

// Linear scan returning the first entry with that code; entries without a code hold nullopt and
// never compare equal, and each of the nine codes appears in exactly one entry.
std::optional<Command> command_of(MessageCommand code) {
  for (const CommandInfo& c : table) {
    if (c.message_code == code) return c.id;
  }
  return std::nullopt;
}

// Only three commands carry a state here; every other id yields false, so command_label and
// command_button_label never pick their on-labels.
bool command_state(Command id, const MessageRecord& message) {
  switch (id) {
    case Command::ToggleRead:
      return message.read;
    case Command::ToggleStar:
      return message.starred;
    case Command::Delete:
      return message.folder == FolderRole::Trash;
    default:
      return false;
  }
}

std::string_view command_label(Command id, const MessageRecord* message) {
  const CommandInfo& c = command_info(id);
  // On-label only with a message, a non-empty label_on and the state holding; e.g. ToggleRead on a
  // read message gives "Mark unread", with nullptr "Mark read".
  if (message != nullptr && !c.label_on.empty() && command_state(id, *message)) return c.label_on;
  return c.label;
}

std::string_view command_button_label(Command id, const MessageRecord* message) {
  const CommandInfo& c = command_info(id);
  // Only Delete sets button_label_on: on a message in Trash the button reads "Delete" while
  // command_label gives "Delete permanently"; otherwise this falls back to command_label.
  if (message != nullptr && !c.button_label_on.empty() && command_state(id, *message)) {
    return c.button_label_on;
  }
  return command_label(id, message);
}

std::string_view command_description(Command id, const MessageRecord* message) {
  const CommandInfo& c = command_info(id);
  // Only SelectAll and the bulk commands set a description, e.g. BulkArchive gives "Archive
  // selected messages" where its label is "Archive".
  return c.description.empty() ? command_label(id, message) : c.description;
}

std::string command_help(Command id, const MessageRecord* message) {
  std::string text(command_description(id, message));
  const std::string_view keys = command_info(id).keys_text;
  // Empty keys_text adds nothing: BulkRead yields "Mark selected messages read", Reply yields
  // "Reply (R)".
  if (!keys.empty()) text += " (" + std::string(keys) + ")";
  return text;
}

std::span<const Command> toolbar_commands() {
  return toolbar;
}

std::span<const Command> bulk_bar_commands() {
  return bulk_bar;
}

std::span<const Command> menu_commands() {
  return context_menu;
}

std::span<const ReferenceRow> reference_rows() {
  return rows;
}

std::string reference_keys(const ReferenceRow& row) {
  std::string keys;
  for (const Command id : row.commands) {
    // The separator goes before every command after the first; row_unread gives "U / Delete".
    if (!keys.empty()) keys += " / ";
    keys += command_info(id).keys_text;
  }
  return keys;
}

bool command_surfaces(Command id, CommandSurface surface) {
  const CommandInfo& c = command_info(id);
  switch (surface) {
    case CommandSurface::Keys:
      // Any binding whose scopes has one of the four bits counts; commands with an empty keys
      // span, such as ReplyAll or BulkRead, are not offered by keys.
      return std::any_of(c.keys.begin(), c.keys.end(), [](const KeyBinding& k) {
        return (k.scopes & (window | menu | reference | composer)) != 0;
      });
    case CommandSurface::Toolbar:
      return listed(toolbar, id);
    case CommandSurface::BulkBar:
      return listed(bulk_bar, id);
    case CommandSurface::ContextMenu:
      return listed(context_menu, id);
    case CommandSurface::Reference:
      // True if any reference row lists the command; Reply, ToggleStar and Archive count through
      // the shared row_reply.
      return std::any_of(rows.begin(), rows.end(), [id](const ReferenceRow& r) {
        return std::find(r.commands.begin(), r.commands.end(), id) != r.commands.end();
      });
    case CommandSurface::Accessibility:
      // The menu's items are nodes by position.
      return !c.name.empty() || listed(context_menu, id);
    // A non-empty suite_name is the only test: Reply is offered, MoveToInbox is not.
    case CommandSurface::Suite:
      return !c.suite_name.empty();
  }
  // Reached only for a surface value outside the enumerators.
  return false;
}

}  // namespace mail
