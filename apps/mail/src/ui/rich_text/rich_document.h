#pragma once
// The composer's rich-text body: blocks of styled characters with a caret,
// a selection, the marks the next typed characters get, undo and redo, and an
// input method's composition. Drawing lives elsewhere (rich_runs.h gives the
// toolkit's styled runs of a block); the drawing code hands back where each
// block was laid out so a pointer press can place the caret.
//
// Keys, as handle_key takes them (`command` is the platform's command key):
//   command+B / I / U    toggle bold / italic / underline
//   command+A            select all
//   command+Z, command+Shift+Z, command+Y    undo, redo
//   Enter                split the block (an empty-start list item leaves the list)
//   Space                a space
//   Left/Right           one character, across block edges (Shift extends)
//   Home/End             the start / end of the caret's block (Shift extends)
//   command+Home / End   the start / end of the document (Shift extends)
//   Backspace/Delete     the selection, else one character (joining blocks at their edges)
// Up, Down, Tab and other command letters are left to the composer.
// Typed text arrives through handle_text.
//
// Every position outside the document is ignored: the caret always stays inside it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/rich_text/rich_block.h"
#include "zarn_ui/event.h"
#include "zarn_ui/rich_text.h"

namespace mail {

struct BlockState {
  BlockKind kind = BlockKind::Paragraph;
  std::uint8_t level = 1;
  bool operator==(const BlockState&) const = default;
};

// Where a block's layout was drawn, in the coordinates pointer events use.
struct LaidOutBlock {
  std::size_t block = 0;
  zarn_ui::Point origin;
  std::shared_ptr<const zarn_ui::RichTextLayout> layout;
};

class RichDocument {
 public:
  // One empty paragraph.
  RichDocument();

  // ---- contents
  const std::vector<RichBlock>& blocks() const { return blocks_; }
  // A single block without characters.
  bool is_empty() const;
  // Replaces everything: one paragraph per line, "> " lines as quotes. The
  // caret goes to the end; selection, marks and history are cleared.
  void load_plain_text(std::string_view text);
  std::string to_html() const;
  std::string to_plain_text() const;

  // ---- caret and selection
  TextPosition caret() const { return caret_; }
  std::optional<TextPosition> anchor() const { return anchor_; }
  bool has_selection() const { return anchor_.has_value(); }
  // The selection's ends in document order; both at the caret without one.
  std::pair<TextPosition, TextPosition> selection() const;
  // False (and nothing changes) when a position lies outside the document.
  bool select(TextPosition anchor, TextPosition caret);
  bool set_caret(TextPosition at);
  void select_all();
  // The selected characters as plain text, blocks joined with line feeds.
  std::string selected_text() const;
  void move_left(bool extend);
  void move_right(bool extend);
  // The start / end of the caret's block, or of the whole document.
  void move_home(bool extend, bool whole_document);
  void move_end(bool extend, bool whole_document);

  // ---- focus and redraw
  bool focused() const { return focused_; }
  void set_focused(bool focused);
  // True once after anything shown changed, for the owner to redraw.
  bool take_changed();

  // ---- editing
  // Replaces the selection with `text` in the pending marks. Line breaks split
  // the block as Enter does; other control characters (but tab) are dropped.
  void insert_text(std::string_view text);
  void delete_selection();
  void enter();
  void backspace();
  void delete_forward();
  // Only while focused. True when the key was taken.
  bool handle_key(const zarn_ui::KeyPress& key, bool command);
  // Committed text (typing, an input method's commit). True when taken.
  bool handle_text(std::string_view text);

  // ---- formatting
  void toggle_style(Mark mark);
  void set_block(BlockKind kind, std::uint8_t level);
  // Links the selection (or, without one, the target's own text inserted at
  // the caret) to `target`, trimmed. Returns false and changes nothing when the
  // target is empty or not a web or mail address (see is_safe_link_target).
  bool insert_link(std::string_view target);
  // With a selection holding characters: the marks every one of them has.
  // Otherwise the pending marks.
  Marks marks_state() const;
  BlockState block_state() const;
  Marks pending_marks() const { return pending_; }

  // ---- input-method composition (shown at the caret, not yet part of the text)
  void set_preedit(const zarn_ui::Preedit& preedit);
  const std::u32string& preedit() const { return preedit_; }
  std::size_t preedit_cursor() const { return preedit_cursor_; }

  // ---- history
  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }
  void undo();
  void redo();

  // ---- pointer
  // The blocks as last drawn; place_caret hit-tests them.
  void set_laid_out(std::vector<LaidOutBlock> laid_out);
  const std::vector<LaidOutBlock>& laid_out() const { return laid_out_; }
  // The caret at the character nearest to (x, y) on the nearest drawn line.
  void place_caret(float x, float y, bool extend);

 private:
  enum class EditKind { None, Typing, Deleting, Other };
  // The blocks [first, first + blocks.size()) as they were while the
  // document held `total` blocks, with the caret and anchor of then.
  struct HistoryStep {
    std::size_t first = 0;
    std::vector<RichBlock> blocks;
    std::size_t total = 0;
    TextPosition caret;
    std::optional<TextPosition> anchor;
  };

  bool valid(TextPosition p) const;
  bool selection_has_chars() const;
  void move_to(TextPosition to, bool extend);
  void touched();

  // Edits without history; the public operations record one step around them.
  void remove_selection();
  void insert_chars(std::u32string_view chars);
  void split_at_caret();
  void join_with_previous(std::size_t block);
  void apply_link(const std::string& target);

  // Saves blocks [first, last] before an edit of `kind`; typing or deleting
  // on in the block of the step before extends that step.
  void record_undo(EditKind kind, std::size_t first, std::size_t last);
  void record_undo_over_selection(EditKind kind);
  void step_history(std::vector<HistoryStep>& from, std::vector<HistoryStep>& to);

  std::vector<RichBlock> blocks_;
  TextPosition caret_;
  std::optional<TextPosition> anchor_;  // never equal to the caret
  Marks pending_;
  bool focused_ = false;
  bool changed_ = false;

  std::u32string preedit_;
  std::size_t preedit_cursor_ = 0;

  std::vector<HistoryStep> undo_, redo_;
  EditKind last_edit_ = EditKind::None;

  std::vector<LaidOutBlock> laid_out_;
};

}  // namespace mail
