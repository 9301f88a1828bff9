/*
 * RichDocument holds the blocks, which start as one empty block, a caret with an optional anchor,
 * composition text and undo history. Every caret or content change calls touched(), and
 * take_changed() reports that change once and then clears it. An anchor equal to the caret is
 * always reset, so a present anchor means two distinct positions. selection() orders the pair by
 * comparing block first, then offset.
 */
#include "ui/rich_text/rich_document.h"

#include <algorithm>
#include <utility>

#include "ui/rich_text/rich_html.h"
#include "ui/rich_text/rich_plain.h"
#include "zarn_ui/text.h"

namespace mail {

RichDocument::RichDocument() : blocks_(1) {}

// ---- contents -------------------------------------------------------------------------

bool RichDocument::is_empty() const {
  // Two empty blocks do not count as empty; only one block with no characters does.
  return blocks_.size() == 1 && blocks_.front().chars.empty();
}

void RichDocument::load_plain_text(std::string_view text) {
  blocks_ = blocks_from_plain_text(text);
  // This relies on blocks_from_plain_text returning at least one block. The caret goes to the end
  // of the last one, and all editing state and history are dropped.
  caret_ = {blocks_.size() - 1, blocks_.back().chars.size()};
  anchor_.reset();
  pending_ = {};
  preedit_.clear();
  preedit_cursor_ = 0;
  undo_.clear();
  redo_.clear();
  last_edit_ = EditKind::None;
  touched();
}

std::string RichDocument::to_html() const {
  return blocks_to_html(blocks_);
}

std::string RichDocument::to_plain_text() const {
  return blocks_to_plain_text(blocks_);
}

// ---- caret and selection --------------------------------------------------------------

bool RichDocument::valid(TextPosition p) const {
  return p.block < blocks_.size() && p.offset <= blocks_[p.block].chars.size();
}

std::pair<TextPosition, TextPosition> RichDocument::selection() const {
  if (!anchor_) return {caret_, caret_};
  return std::minmax(*anchor_, caret_);
}

// An anchor can differ from the caret and still cover no characters. For example, {0, end} to {1,
// 0} spans only a block break.
bool RichDocument::selection_has_chars() const {
  if (!anchor_) return false;
  const auto [from, to] = selection();
  for (std::size_t b = from.block; b <= to.block; ++b) {
    const std::size_t begin = b == from.block ? from.offset : 0;
    const std::size_t end = b == to.block ? to.offset : blocks_[b].chars.size();
    if (begin < end) return true;
  }
  return false;
}

bool RichDocument::select(TextPosition anchor, TextPosition caret) {
  // Invalid positions are rejected and change nothing. Equal positions leave no selection.
  if (!valid(anchor) || !valid(caret)) return false;
  caret_ = caret;
  anchor_ = anchor;
  if (anchor_ == caret_) anchor_.reset();
  last_edit_ = EditKind::None;
  touched();
  return true;
}

bool RichDocument::set_caret(TextPosition at) {
  return select(at, at);
}

void RichDocument::select_all() {
  select({0, 0}, {blocks_.size() - 1, blocks_.back().chars.size()});
}

std::string RichDocument::selected_text() const {
  const auto [from, to] = selection();
  std::u32string out;
  // No text is produced when there is no selection. Each block break in the range becomes one
  // '\n'.
  for (std::size_t b = from.block; b <= to.block && from != to; ++b) {
    if (b != from.block) out.push_back('\n');
    const std::size_t begin = b == from.block ? from.offset : 0;
    const std::size_t end = b == to.block ? to.offset : blocks_[b].chars.size();
    for (std::size_t i = begin; i < end; ++i) out.push_back(blocks_[b].chars[i].ch);
  }
  return zarn_ui::encode_utf8(out);
}

void RichDocument::move_to(TextPosition to, bool extend) {
  if (extend) {
    // Extending keeps an existing anchor, so repeated extended moves grow from where the selection
    // began.
    if (!anchor_) anchor_ = caret_;
  } else {
    anchor_.reset();
  }
  caret_ = to;
  if (anchor_ == caret_) anchor_.reset();
  pending_ = {};
  last_edit_ = EditKind::None;
  touched();
}

void RichDocument::move_left(bool extend) {
  TextPosition to = caret_;
  // At offset 0 the caret moves to the end of the previous block. At the document start it stays
  // put, but move_to still runs and collapses the selection when not extending.
  if (to.offset > 0) {
    to.offset = previous_boundary(blocks_[to.block], to.offset);
  } else if (to.block > 0) {
    --to.block;
    to.offset = blocks_[to.block].chars.size();
  }
  move_to(to, extend);
}

void RichDocument::move_right(bool extend) {
  TextPosition to = caret_;
  if (to.offset < blocks_[to.block].chars.size()) {
    to.offset = next_boundary(blocks_[to.block], to.offset);
  } else if (to.block + 1 < blocks_.size()) {
    ++to.block;
    to.offset = 0;
  }
  move_to(to, extend);
}

void RichDocument::move_home(bool extend, bool whole_document) {
  move_to({whole_document ? 0 : caret_.block, 0}, extend);
}

void RichDocument::move_end(bool extend, bool whole_document) {
  const std::size_t block = whole_document ? blocks_.size() - 1 : caret_.block;
  move_to({block, blocks_[block].chars.size()}, extend);
}

// ---- focus and redraw -----------------------------------------------------------------

void RichDocument::set_focused(bool focused) {
  if (focused_ == focused) return;
  focused_ = focused;
  // Losing focus drops any uncommitted composition text.
  if (!focused) {
    preedit_.clear();
    preedit_cursor_ = 0;
    last_edit_ = EditKind::None;
  }
  touched();
}

bool RichDocument::take_changed() {
  return std::exchange(changed_, false);
}

void RichDocument::touched() {
  changed_ = true;
}

}  // namespace mail
