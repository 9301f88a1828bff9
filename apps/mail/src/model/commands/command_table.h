#pragma once
// Every command a person can give the Mail window, in one table: its name,
// its label (and the label while its state holds), its keys, and the
// surfaces that offer it. The keys, the reader's toolbar, the bulk bar, the
// context menu, the shortcut reference, accessibility and the suite's
// actions all read this table, so they cannot say different things.
//
//   commands ......... Command, MessageCommand (the context menu's codes)
//   the table ........ CommandInfo, command_info, command_table
//   labels ........... command_label, command_state
//   keys ............. KeyBinding, KeyMods, KeyScope
//   surfaces ......... toolbar_commands, bulk_bar_commands, menu_commands,
//                      reference_rows, reference_keys, command_surfaces

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/record/record.h"

namespace mail {

// Message command codes shared by the context menu, the reader toolbar, the
// keyboard and accessibility.
enum class MessageCommand : std::uint8_t {
  Reply = 0,
  ReplyAll = 1,
  Forward = 2,
  ToggleRead = 3,
  ToggleStar = 4,
  Archive = 5,
  Delete = 6,
  MoveToInbox = 7,
  MarkJunk = 8,
};

enum class Command : std::uint8_t {
  // One message: the selected one, the reader's or the context menu's.
  Reply,
  ReplyAll,
  Forward,
  ToggleRead,
  MarkUnread,
  ToggleStar,
  Archive,
  Delete,
  MoveToInbox,
  MarkJunk,
  Open,
  Preview,
  // The list.
  BrowseDown,
  BrowseUp,
  Search,
  Compose,
  Refresh,
  ToggleSelection,
  SelectAll,
  LeaveSelection,
  BulkArchive,
  BulkTrash,
  BulkPurge,
  BulkRead,
  BulkUnread,
  // The window.
  ShortcutReference,
  CloseReference,
  Send,  // the composer's
};

// Which modifiers a key needs. "Chord" is Control or Super (the Command
// key) without Alt; "None" is no modifier at all; "Any" takes whatever is held.
enum class KeyMods : std::uint8_t { None, Shift, Chord, Any };

// Where a key works: the main window, the open context menu, the open
// shortcut reference, the composer.
enum class KeyScope : std::uint8_t { Window = 1, Menu = 2, Reference = 4, Composer = 8 };

struct KeyBinding {
  // A named key ("Enter", "Escape", "Delete", "Backspace", "Up", "Down",
  // "F5") or a character ("r", "?").
  std::string_view key;
  KeyMods mods = KeyMods::None;
  std::uint8_t scopes = static_cast<std::uint8_t>(KeyScope::Window);
};

struct CommandInfo {
  Command id;
  // Stable: the last part of the command's accessibility node id ("reply",
  // "read" …); empty when no node offers it.
  std::string_view name;
  // The suite's action name ("reply-all", "archive-messages" …); empty when
  // the suite does not offer it.
  std::string_view suite_name;
  std::string_view label;
  // The label while the command's state holds ("Mark unread" on a read
  // message); empty when the label never changes.
  std::string_view label_on;
  // The keys as the reference and hover help show them ("R").
  std::string_view keys_text;
  std::span<const KeyBinding> keys;
  // The context menu's code, for the commands it offers.
  std::optional<MessageCommand> message_code;
  // The state's label on a toolbar button, where `label_on` would not fit
  // one; empty: `label_on`.
  std::string_view button_label_on;
  // What a terse label means, for hover help and screen readers ("Archive
  // selected messages" for the bulk bar's "Archive"); empty: the label.
  std::string_view description;
};

[[nodiscard]] std::span<const CommandInfo> command_table();
[[nodiscard]] const CommandInfo& command_info(Command id);
[[nodiscard]] std::optional<Command> command_of(MessageCommand code);

// Whether the command's state holds for the message: read (ToggleRead),
// starred (ToggleStar), in Trash (Delete). False for every other command.
[[nodiscard]] bool command_state(Command id, const MessageRecord& message);
// The label for that message (none: the label with the state off).
[[nodiscard]] std::string_view command_label(Command id, const MessageRecord* message = nullptr);
// The label on a toolbar button, which has less room.
[[nodiscard]] std::string_view command_button_label(Command id, const MessageRecord* message);
// The description, or else the label for that message.
[[nodiscard]] std::string_view command_description(Command id, const MessageRecord* message = nullptr);
// "Reply (R)": the description followed by its keys, for hover help.
[[nodiscard]] std::string command_help(Command id, const MessageRecord* message = nullptr);

// --- the surfaces, each in its order ---

// The reader's toolbar, left to right.
[[nodiscard]] std::span<const Command> toolbar_commands();
// The bulk bar's buttons by bulk kind (0 archive … 4 mark unread).
[[nodiscard]] std::span<const Command> bulk_bar_commands();
// The context menu's items, before the message decides which it offers.
[[nodiscard]] std::span<const Command> menu_commands();

struct ReferenceRow {
  std::string_view description;
  std::span<const Command> commands;
};
[[nodiscard]] std::span<const ReferenceRow> reference_rows();
// The row's keys: its commands' keys joined by " / ".
[[nodiscard]] std::string reference_keys(const ReferenceRow& row);

enum class CommandSurface : std::uint8_t {
  Keys,
  Toolbar,
  BulkBar,
  ContextMenu,
  Reference,
  Accessibility,
  Suite,
};
// Whether the surface offers the command, by the lists above (keys: it has
// a binding in the window or the menu; accessibility and the suite: it has
// a name there).
[[nodiscard]] bool command_surfaces(Command id, CommandSurface surface);

}  // namespace mail
