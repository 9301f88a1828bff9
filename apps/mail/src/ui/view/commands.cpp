/*
 * Decides which commands apply in the view's current state, carries them out on a MailView, and
 * maps key events to commands through the command table. command_for_key scans every table entry's
 * bindings in the given scope; key_matches compares one binding with an event, and mods_match
 * checks its modifiers. The caller's available predicate then decides whether a matching command
 * can run. run_command sends message commands to the view, turns bulk commands into a bulk run or
 * a purge intent, and handles the rest itself.
 */
#include "ui/view/commands.h"

#include "model/conversations/format.h"
#include "text_codec/ascii.h"
#include "ui/view/mail_view.h"

namespace mail {

namespace {

bool list_visible(const MailView& v) {
  // The list counts as hidden only in the narrow layout while the reader is shown.
  return !(v.narrow && v.reader_shown);
}

// Only the five Bulk commands map to a kind; nullopt sends run_command on to its own switch.
std::optional<BulkKind> bulk_kind(Command id) {
  switch (id) {
    case Command::BulkArchive:
      return BulkKind::Archive;
    case Command::BulkTrash:
      return BulkKind::MoveToTrash;
    case Command::BulkPurge:
      return BulkKind::DeletePermanently;
    case Command::BulkRead:
      return BulkKind::MarkRead;
    case Command::BulkUnread:
      return BulkKind::MarkUnread;
    default:
      return std::nullopt;
  }
}

std::optional<zarn_ui::Key> named_key(std::string_view name) {
  using zarn_ui::Key;
  static constexpr std::pair<std::string_view, Key> names[]{
      {"Enter", Key::Enter},   {"Escape", Key::Escape}, {"Delete", Key::Delete},
      {"Backspace", Key::Backspace}, {"Up", Key::Up},   {"Down", Key::Down},
      {"F5", Key::F5},         {"Tab", Key::Tab},       {"Space", Key::Space},
  };
  // Names are compared exactly, so the lookup is case-sensitive.
  for (const auto& [n, key] : names) {
    if (n == name) return key;
  }
  return std::nullopt;
}

bool mods_match(KeyMods wanted, const zarn_ui::Modifiers& m) {
  // Ctrl and Command count as the same chord key, so one binding serves both.
  const bool chord = m.ctrl || m.command;
  switch (wanted) {
    case KeyMods::None:
      // None forbids every modifier. Shift forbids chord and Alt. Chord forbids only Alt, so Shift
      // may be held with it.
      return !m.any();
    case KeyMods::Shift:
      return m.shift && !chord && !m.alt;
    case KeyMods::Chord:
      return chord && !m.alt;
    case KeyMods::Any:
      return true;
  }
  // Reached only for a value outside the four listed.
  return false;
}

}  // namespace

bool command_available(const MailView& v, Command id, const std::optional<Uuid>& target) {
  // An explicit target, as from the context menu, takes precedence over the list selection.
  const std::optional<Uuid> message = target ? target : v.selected;
  // A selected id that the document no longer holds counts as no message.
  const bool has_message = message && v.document.get(*message) != nullptr;
  const bool bulk = v.bulk_mode;
  switch (id) {
    case Command::Reply:
    case Command::ToggleStar:
    case Command::ReplyAll:
    case Command::Forward:
    case Command::ToggleRead:
    case Command::MoveToInbox:
    case Command::MarkJunk:
      return has_message;
    case Command::MarkUnread:
    case Command::Archive:
    case Command::Delete:
      // While selecting, these keys act on the marked messages instead.
      return has_message && (target.has_value() || !bulk);
    case Command::Open:
      return has_message && !bulk && list_visible(v);
    case Command::Preview:
      return !bulk;
    case Command::SelectAll:
      return list_visible(v);
    case Command::LeaveSelection:
    case Command::BulkArchive:
    case Command::BulkTrash:
    case Command::BulkPurge:
    case Command::BulkRead:
    case Command::BulkUnread:
      return bulk;
    case Command::BrowseDown:
    case Command::BrowseUp:
    case Command::Search:
    case Command::Compose:
    case Command::Refresh:
    case Command::ToggleSelection:
    case Command::ShortcutReference:
    case Command::CloseReference:
    case Command::Send:
      return true;
  }
  return false;
}

void run_command(MailView& v, Command id, const std::optional<Uuid>& target) {
  const std::optional<Uuid> message = target ? target : v.selected;
  const CommandInfo& info = command_info(id);
  if (info.message_code) {
    // Message commands return here, before v.changed is set below.
    if (message) v.command(*message, *info.message_code);
    return;
  }
  if (const auto kind = bulk_kind(id)) {
    // Permanent deletion is not run directly; it is pushed as an intent for the shell to handle.
    if (*kind == BulkKind::DeletePermanently) {
      v.push_intent(ShellIntent::PurgeMarked{});
    } else {
      v.run_bulk(*kind);
    }
    return;
  }
  switch (id) {
    case Command::MarkUnread:
      if (message) v.set_read(*message, false);
      break;
    case Command::Open:
      if (message) v.open_message(*message);
      break;
    case Command::Preview:
      if (message && v.preview_message(*message)) {
        v.status = "Previewing without changing this message’s read state";
      }
      break;
    case Command::BrowseDown:
      v.browse(1);
      break;
    case Command::BrowseUp:
      v.browse(-1);
      break;
    case Command::Search:
      v.focus_search = true;
      break;
    case Command::Compose:
      v.push_intent(ShellIntent::ComposeNew{});
      break;
    case Command::Refresh:
      v.push_intent(ShellIntent::Refresh{});
      break;
    case Command::ToggleSelection:
      v.toggle_bulk();
      break;
    case Command::SelectAll:
      v.select_all();
      break;
    case Command::LeaveSelection:
      v.leave_bulk();
      break;
    case Command::ShortcutReference:
      v.push_intent(ShellIntent::ShowShortcuts{});
      break;
    default:
      // Commands such as Send and CloseReference do nothing here, but still mark the view changed.
      break;  // the surface that owns it carries it out
  }
  v.changed = true;
}

bool key_matches(const KeyBinding& binding, const zarn_ui::Event& event) {
  const std::optional<zarn_ui::Key> named = named_key(binding.key);
  if (const auto* t = std::get_if<zarn_ui::TextEvent>(&event)) {
    // Text events match only unmodified bindings that are not named keys and whose key string
    // equals the text exactly.
    return !named && binding.mods == KeyMods::None && t->text == binding.key;
  }
  const auto* k = std::get_if<zarn_ui::KeyPress>(&event);
  if (k == nullptr) return false;
  // Character presses match only Chord bindings, compared in lower case: Ctrl with text "R"
  // matches key "r".
  if (k->key == zarn_ui::Key::Character) {
    return !named && binding.mods == KeyMods::Chord && mods_match(binding.mods, k->mods) &&
           text_codec::to_lower(k->text) == binding.key;
  }
  return named && *named == k->key && mods_match(binding.mods, k->mods);
}

std::optional<Command> command_for_key(const zarn_ui::Event& event, KeyScope scope,
                                       const std::function<bool(Command)>& available,
                                       bool* matched) {
  // matched is set for any binding that fits the event, even one whose command is unavailable, so
  // a caller can tell a bound key from an unbound one.
  if (matched != nullptr) *matched = false;
  const auto scope_bit = static_cast<std::uint8_t>(scope);
  for (const CommandInfo& c : command_table()) {
    for (const KeyBinding& k : c.keys) {
      // scope is a bit flag, and a binding applies when its scopes mask shares that bit.
      if ((k.scopes & scope_bit) == 0 || !key_matches(k, event)) continue;
      if (matched != nullptr) *matched = true;
      // Table order decides: the first matching binding whose command is available wins, and later
      // ones are tried only when earlier ones are unavailable.
      if (available(c.id)) return c.id;
    }
  }
  return std::nullopt;
}

zarn_ui::IconKind command_icon(Command id, bool on) {
  using zarn_ui::IconKind;
  switch (id) {
    case Command::Reply:
      return IconKind::Reply;
    case Command::ReplyAll:
      return IconKind::ReplyAll;
    case Command::Forward:
      return IconKind::Forward;
    case Command::ToggleRead:
      return on ? IconKind::MarkUnread : IconKind::MarkRead;
    case Command::BulkRead:
      return IconKind::MarkRead;
    case Command::MarkUnread:
    case Command::BulkUnread:
      return IconKind::MarkUnread;
    case Command::ToggleStar:
      return on ? IconKind::StarFilled : IconKind::Star;
    case Command::Archive:
    case Command::BulkArchive:
      return IconKind::Archive;
    case Command::Delete:
    case Command::BulkTrash:
    case Command::BulkPurge:
      return IconKind::Trash;
    case Command::MoveToInbox:
      return IconKind::Inbox;
    case Command::MarkJunk:
      return IconKind::Junk;
    case Command::Compose:
      return IconKind::Compose;
    case Command::Refresh:
      return IconKind::Refresh;
    case Command::Preview:
      return IconKind::Preview;
    case Command::Search:
      return IconKind::Search;
    // Commands without an icon of their own get the folder icon.
    default:
      return IconKind::Folder;
  }
}

}  // namespace mail
