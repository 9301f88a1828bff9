// Keys, committed text and input-method composition.
#include <algorithm>
#include <cctype>

#include "text_codec/utf8.h"
#include "ui/rich_text/rich_document.h"
#include "zarn_ui/text.h"

namespace mail {

namespace {

bool only_control_chars(std::string_view text) {
  const std::u32string chars = zarn_ui::decode_utf8(text);
  // Empty text also counts as all control characters.
  return std::all_of(chars.begin(), chars.end(), text_codec::is_control_code_point);
}

// The letter of a command chord, in lower case, or 0.
char chord_letter(const zarn_ui::KeyPress& key) {
  // Only a one-byte text can be a chord letter, so non-ASCII letters give 0 and the key is
  // refused.
  if (key.key != zarn_ui::Key::Character || key.text.size() != 1) return 0;
  const unsigned char c = static_cast<unsigned char>(key.text[0]);
  return std::isalpha(c) ? static_cast<char>(std::tolower(c)) : 0;
}

}  // namespace

bool RichDocument::handle_key(const zarn_ui::KeyPress& key, bool command) {
  using zarn_ui::Key;
  if (!focused_) return false;
  // While composing, the input method owns the keys.
  if (!preedit_.empty()) return true;
  const bool shift = key.mods.shift;
  switch (key.key) {
    case Key::Character:
      if (!command) {
        // A chord of another modifier is some other widget's shortcut.
        if (key.mods.alt || key.mods.ctrl || only_control_chars(key.text)) return false;
        insert_text(key.text);
        return true;
      }
      switch (chord_letter(key)) {
        case 'b':
          toggle_style(Mark::Bold);
          return true;
        case 'i':
          toggle_style(Mark::Italic);
          return true;
        case 'u':
          toggle_style(Mark::Underline);
          return true;
        case 'a':
          select_all();
          return true;
        case 'z':
          // Shift turns command+Z into redo.
          shift ? redo() : undo();
          return true;
        case 'y':
          redo();
          return true;
        default:
          return false;
      }
    case Key::Enter:
      enter();
      return true;
    case Key::Space:
      // Its chords belong to the composer (or the input method).
      if (command || key.mods.alt) return false;
      insert_text(" ");
      return true;
    case Key::Left:
      move_left(shift);
      return true;
    case Key::Right:
      move_right(shift);
      return true;
    case Key::Home:
      // The command key chooses the whole document over the caret's block.
      move_home(shift, command);
      return true;
    case Key::End:
      move_end(shift, command);
      return true;
    case Key::Backspace:
      backspace();
      return true;
    case Key::Delete:
      delete_forward();
      return true;
    case Key::Up:
    case Key::Down:
    case Key::Tab:
    case Key::Escape:
      return false;
    default:
      // Any other key that carries printable text inserts it.
      if (command || key.text.empty() || only_control_chars(key.text)) return false;
      insert_text(key.text);
      return true;
  }
}

bool RichDocument::handle_text(std::string_view text) {
  if (!focused_) return false;
  // A commit always ends the composition and asks for a redraw, even when the text is then
  // refused.
  preedit_.clear();
  preedit_cursor_ = 0;
  touched();
  if (text.empty() || only_control_chars(text)) return false;
  insert_text(text);
  return true;
}

void RichDocument::set_preedit(const zarn_ui::Preedit& preedit) {
  if (!focused_) return;
  const std::u32string chars = zarn_ui::decode_utf8(preedit.text);
  // A composition that starts over a selection replaces it.
  if (!chars.empty() && preedit_.empty() && has_selection()) delete_selection();
  preedit_ = chars;
  // The cursor comes as a byte offset, clamped to [0, size] and turned into a character count:
  // after "é" (2 bytes), cursor 2 gives 1.
  const std::size_t cursor_bytes =
      std::min(static_cast<std::size_t>(std::max(preedit.cursor, 0)), preedit.text.size());
  preedit_cursor_ =
      zarn_ui::utf8_char_count(std::string_view(preedit.text).substr(0, cursor_bytes));
  touched();
}

}  // namespace mail
