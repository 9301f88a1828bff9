#pragma once
// The command table put to work on the view state: whether a command can
// run now, running it, and which command a key press means. Keys, buttons,
// menus and accessibility all end here, so each command behaves the same
// however it is given.
//
//   availability ..... command_available
//   running .......... run_command
//   keys ............. key_matches, command_for_key
//   icons ............ command_icon

#include <functional>
#include <optional>

#include "model/commands/command_table.h"
#include "model/record/uuid.h"
#include "zarn_ui/event.h"
#include "zarn_ui/icon.h"

namespace mail {

struct MailView;

// Whether the window can run the command now on `target` (none: the selected
// message), as a key in the main window would ask.
[[nodiscard]] bool command_available(const MailView& view, Command id,
                                     const std::optional<Uuid>& target = std::nullopt);

// Runs the command on `target` (none: the selected message). Commands the
// shell carries out (refresh, the shortcut reference) are queued as intents;
// the composer's own (send) do nothing here.
void run_command(MailView& view, Command id, const std::optional<Uuid>& target = std::nullopt);

// Whether the event is that key binding (character keys compare the typed
// text; a chord's letter in lower case).
[[nodiscard]] bool key_matches(const KeyBinding& binding, const zarn_ui::Event& event);

// The first command with a binding in `scope` that matches the event and
// that `available` accepts. `matched` (when given) tells whether any binding
// matched at all, taken or not.
[[nodiscard]] std::optional<Command> command_for_key(
    const zarn_ui::Event& event, KeyScope scope, const std::function<bool(Command)>& available,
    bool* matched = nullptr);

// The command's icon; `on` when its state holds (a filled star, a read
// message's "mark unread").
[[nodiscard]] zarn_ui::IconKind command_icon(Command id, bool on = false);

}  // namespace mail
