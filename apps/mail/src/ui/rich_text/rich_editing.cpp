// The editing and formatting operations of the rich-text document.
#include <algorithm>

#include "text_codec/utf8.h"
#include "ui/rich_text/rich_document.h"
#include "ui/rich_text/rich_html.h"
#include "zarn_ui/text.h"

namespace mail {

namespace {

// Counts as a line break: LF, CR, vertical tab, form feed, U+0085 and the Unicode line and
// paragraph separators.
bool is_line_break(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0b || c == 0x0c || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

// What a block can hold of inserted text: every line break as one "\n"
// (CR LF counts once), tabs kept, other control characters dropped.
std::u32string editable_chars(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    // A CR just before an LF is skipped so that the LF yields the one line feed: "a\r\nb" becomes
    // "a\nb", while a lone CR in "a\rb" becomes a line feed itself.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (is_line_break(c)) {
      out.push_back('\n');
    } else if (c == '\t' || !text_codec::is_control_code_point(c)) {
      out.push_back(c);
    }
  }
  return out;
}

// Calls f(block, begin, end) for the selected characters of each block the
// selection [from, to] touches.
template <typename F>
void for_each_selected(std::vector<RichBlock>& blocks, TextPosition from, TextPosition to, F f) {
  // Blocks whose selected range is empty are skipped. For example, from {0,5} at the end of a
  // five-character block to {1,2} calls f only for block 1, over [0,2).
  for (std::size_t b = from.block; b <= to.block && b < blocks.size(); ++b) {
    const std::size_t begin = b == from.block ? from.offset : 0;
    const std::size_t end = b == to.block ? to.offset : blocks[b].chars.size();
    if (begin < end) f(blocks[b], begin, end);
  }
}

}  // namespace

// ---- edits without history ------------------------------------------------------------

void RichDocument::remove_selection() {
  // With no anchor nothing is selected and the caret stays. Across blocks, the first block keeps
  // its kind and its characters before from, and takes on the last block's characters after to.
  // "hello", "mid", "world" with from {0,2} and to {2,3} leave one block, "held", with the caret
  // at {0,2}.
  if (!anchor_) return;
  const auto [from, to] = selection();
  RichBlock& first = blocks_[from.block];
  if (from.block == to.block) {
    erase_chars(first, from.offset, to.offset);
  } else {
    first.chars.resize(from.offset);
    append_chars(first, blocks_[to.block], to.offset, blocks_[to.block].chars.size());
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(from.block + 1),
                  blocks_.begin() + static_cast<std::ptrdiff_t>(to.block + 1));
    compact_links(first);
  }
  caret_ = from;
  anchor_.reset();
}

// Callers remove any selection first. Every character gets the pending bold, italic and underline
// and no link, and each line feed starts a new block.
void RichDocument::insert_chars(std::u32string_view chars) {
  const Marks m = pending_;
  const auto styled = [&](std::u32string_view line) {
    std::vector<StyledChar> out;
    out.reserve(line.size());
    for (const char32_t c : line) {
      out.push_back({.ch = c, .bold = m.bold, .italic = m.italic, .underline = m.underline});
    }
    return out;
  };
  // find gives npos when there is no line feed. Clamping to the size makes substr take the whole
  // text and selects the single-line case.
  const std::size_t first_break = std::min(chars.find(U'\n'), chars.size());
  RichBlock& block = blocks_[caret_.block];
  const std::vector<StyledChar> first = styled(chars.substr(0, first_break));
  if (first_break == chars.size()) {
    block.chars.insert(block.chars.begin() + static_cast<std::ptrdiff_t>(caret_.offset),
                       first.begin(), first.end());
    caret_.offset += first.size();
    return;
  }
  // Several lines: the same blocks as pressing Enter after each, made at once
  // so that a long paste does not shift the blocks below once per line.
  RichBlock tail = split_block(block, caret_.offset);
  block.chars.insert(block.chars.end(), first.begin(), first.end());
  // Later lines take the tail's kind and level, so a paste into a heading adds paragraphs and a
  // paste into a list adds items. Block "abXY" with the caret at 2 and text "1\n2\n3" gives "ab1",
  // "2", "3XY", with the caret at {block+2, 1}. A trailing line feed adds an empty last line that
  // receives the tail.
  if (!is_list(tail.kind)) tail.kind = BlockKind::Paragraph;
  std::vector<RichBlock> added;
  chars.remove_prefix(first_break + 1);
  while (true) {
    const std::size_t line_end = std::min(chars.find(U'\n'), chars.size());
    added.push_back(
        {.chars = styled(chars.substr(0, line_end)), .kind = tail.kind, .level = tail.level});
    if (line_end == chars.size()) break;
    chars.remove_prefix(line_end + 1);
  }
  RichBlock& last = added.back();
  // The caret is set before the tail is appended, so it ends after the pasted text and before the
  // moved tail.
  caret_ = {caret_.block + added.size(), last.chars.size()};
  append_chars(last, tail, 0, tail.chars.size());
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(caret_.block - added.size() + 1),
                 std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

void RichDocument::split_at_caret() {
  RichBlock tail = split_block(blocks_[caret_.block], caret_.offset);
  // A heading or a quote does not go on onto the next line; a list does.
  if (!is_list(tail.kind)) tail.kind = BlockKind::Paragraph;
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(caret_.block + 1), std::move(tail));
  caret_ = {caret_.block + 1, 0};
}

// Needs block > 0. The merged block keeps the previous block's kind and level. Joining "ab" and
// "cd" puts the caret at {block-1, 2}.
void RichDocument::join_with_previous(std::size_t block) {
  RichBlock& previous = blocks_[block - 1];
  const std::size_t met = previous.chars.size();
  append_chars(previous, blocks_[block], 0, blocks_[block].chars.size());
  blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(block));
  caret_ = {block - 1, met};
}

void RichDocument::apply_link(const std::string& target) {
  const auto [from, to] = selection();
  for_each_selected(blocks_, from, to, [&](RichBlock& block, std::size_t begin, std::size_t end) {
    const std::size_t index = link_index(block, target);
    for (std::size_t i = begin; i < end; ++i) {
      // The link index is looked up per block because each block keeps its own list of targets.
      // Every linked character is underlined too.
      block.chars[i].link = index;
      block.chars[i].underline = true;
    }
    compact_links(block);
  });
}

// ---- editing --------------------------------------------------------------------------

void RichDocument::insert_text(std::string_view text) {
  const std::u32string chars = editable_chars(zarn_ui::decode_utf8(text));
  // Empty filtered text with no selection records no step; with a selection, it just deletes the
  // selection. Only a single character other than a line feed counts as typing, so keystrokes in
  // one block merge into one undo step while each paste makes its own.
  if (chars.empty() && !has_selection()) return;
  const bool typing = chars.size() == 1 && chars[0] != '\n';
  // The step is saved before the selection goes.
  record_undo_over_selection(typing ? EditKind::Typing : EditKind::Other);
  preedit_.clear();
  preedit_cursor_ = 0;
  remove_selection();
  insert_chars(chars);
  touched();
}

void RichDocument::delete_selection() {
  if (!has_selection()) return;
  record_undo_over_selection(EditKind::Other);
  remove_selection();
  touched();
}

void RichDocument::enter() {
  record_undo_over_selection(EditKind::Other);
  remove_selection();
  RichBlock& block = blocks_[caret_.block];
  if (is_list(block.kind) && caret_.offset == 0) {
    // Enter at the start of a list item (twice in a row on an empty one) leaves the list.
    block.kind = BlockKind::Paragraph;
  } else {
    split_at_caret();
    // Only a split clears the pending marks; leaving a list keeps them.
    pending_ = {};
  }
  touched();
}

void RichDocument::backspace() {
  if (has_selection()) {
    delete_selection();
    return;
  }
  if (caret_.offset > 0) {
    // Deleting lets repeated Backspace in one block merge into one step. A join saves both blocks
    // as an Other step.
    record_undo(EditKind::Deleting, caret_.block, caret_.block);
    RichBlock& block = blocks_[caret_.block];
    const std::size_t from = previous_boundary(block, caret_.offset);
    erase_chars(block, from, caret_.offset);
    caret_.offset = from;
  } else if (caret_.block > 0) {
    record_undo(EditKind::Other, caret_.block - 1, caret_.block);
    join_with_previous(caret_.block);
  } else {
    // At the very start of the document nothing changes and no step is recorded.
    return;
  }
  touched();
}

void RichDocument::delete_forward() {
  if (has_selection()) {
    delete_selection();
    return;
  }
  RichBlock& block = blocks_[caret_.block];
  if (caret_.offset < block.chars.size()) {
    record_undo(EditKind::Deleting, caret_.block, caret_.block);
    erase_chars(block, caret_.offset, next_boundary(block, caret_.offset));
  } else if (caret_.block + 1 < blocks_.size()) {
    record_undo(EditKind::Other, caret_.block, caret_.block + 1);
    // At a block's end the next block is pulled in, and join_with_previous leaves the caret where
    // it was.
    join_with_previous(caret_.block + 1);
  } else {
    return;
  }
  touched();
}

// ---- formatting -----------------------------------------------------------------------

void RichDocument::toggle_style(Mark mark) {
  if (!selection_has_chars()) {
    // With no selected characters only the pending mark flips, and no undo step is recorded.
    pending_.set(mark, !pending_.has(mark));
    touched();
    return;
  }
  const auto [from, to] = selection();
  // The direction is decided before any change: if every selected character has the mark, it is
  // removed from all of them; otherwise it is set on all. For "ab" with only "a" bold, both become
  // bold.
  bool all = true;
  for_each_selected(blocks_, from, to, [&](RichBlock& block, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) all = all && block.chars[i].has(mark);
  });
  record_undo_over_selection(EditKind::Other);
  for_each_selected(blocks_, from, to, [&](RichBlock& block, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) block.chars[i].set(mark, !all);
  });
  touched();
}

void RichDocument::set_block(BlockKind kind, std::uint8_t level) {
  const auto [from, to] = selection();
  // This works as a toggle over every block from the selection's first to its last, even one whose
  // selected part is empty. Heading 2 over an h2 gives a paragraph that still holds level 2,
  // because the level is written either way.
  const bool all = std::all_of(
      blocks_.begin() + static_cast<std::ptrdiff_t>(from.block),
      blocks_.begin() + static_cast<std::ptrdiff_t>(to.block + 1), [&](const RichBlock& b) {
        return b.kind == kind && (kind != BlockKind::Heading || b.level == level);
      });
  record_undo(EditKind::Other, from.block, to.block);
  for (std::size_t b = from.block; b <= to.block; ++b) {
    blocks_[b].kind = all ? BlockKind::Paragraph : kind;
    blocks_[b].level = level;
  }
  touched();
}

bool RichDocument::insert_link(std::string_view target) {
  const std::string cleaned = clean_link_target(target);
  if (cleaned.empty() || !is_safe_link_target(cleaned)) return false;
  record_undo_over_selection(EditKind::Other);
  // Without selected characters the cleaned target is inserted and then selected from its start,
  // so apply_link links exactly that text. Control characters are already dropped, so it holds no
  // line feed and stays in the one block the step saved.
  if (!selection_has_chars()) {
    // A selection holding no characters (only a block edge) is let go.
    anchor_.reset();
    const TextPosition start = caret_;
    insert_chars(zarn_ui::decode_utf8(cleaned));
    anchor_ = start;
  }
  apply_link(cleaned);
  touched();
  return true;
}

Marks RichDocument::marks_state() const {
  if (!selection_has_chars()) return pending_;
  // Every selected character is ANDed in, so "ab" with only "a" bold reports no bold.
  Marks all{true, true, true};
  const auto [from, to] = selection();
  for (std::size_t b = from.block; b <= to.block; ++b) {
    const std::size_t begin = b == from.block ? from.offset : 0;
    const std::size_t end = b == to.block ? to.offset : blocks_[b].chars.size();
    for (std::size_t i = begin; i < end; ++i) {
      const StyledChar& c = blocks_[b].chars[i];
      all = {all.bold && c.bold, all.italic && c.italic, all.underline && c.underline};
    }
  }
  return all;
}

BlockState RichDocument::block_state() const {
  const RichBlock& block = blocks_[caret_.block];
  return {block.kind, block.level};
}

}  // namespace mail
