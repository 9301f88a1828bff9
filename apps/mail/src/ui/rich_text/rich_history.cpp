// Undo and redo: each step keeps only the blocks an edit touched.
#include <algorithm>

#include "ui/rich_text/rich_document.h"

namespace mail {

namespace {

constexpr std::size_t kUndoDepth = 100;

}  // namespace

void RichDocument::record_undo(EditKind kind, std::size_t first, std::size_t last) {
  // Typing or deleting on in the one block of the step before is the same step.
  const bool continues = kind != EditKind::Other && kind == last_edit_ && !has_selection() &&
                         first == last && !undo_.empty() && undo_.back().first == first &&
                         undo_.back().blocks.size() == 1 && undo_.back().total == blocks_.size();
  if (!continues) {
    last = std::min(last, blocks_.size() - 1);
    undo_.push_back({.first = first,
                     .blocks = {blocks_.begin() + static_cast<std::ptrdiff_t>(first),
                                blocks_.begin() + static_cast<std::ptrdiff_t>(last + 1)},
                     .total = blocks_.size(),
                     .caret = caret_,
                     .anchor = anchor_});
    if (undo_.size() > kUndoDepth) undo_.erase(undo_.begin());
  }
  redo_.clear();
  last_edit_ = kind;
}

void RichDocument::record_undo_over_selection(EditKind kind) {
  const auto [from, to] = selection();
  record_undo(kind, from.block, to.block);
}

void RichDocument::undo() {
  step_history(undo_, redo_);
}

void RichDocument::redo() {
  step_history(redo_, undo_);
}

// Puts back the newest step of `from`, keeping what it replaces in `to`.
void RichDocument::step_history(std::vector<HistoryStep>& from, std::vector<HistoryStep>& to) {
  if (from.empty()) return;
  HistoryStep step = std::move(from.back());
  from.pop_back();
  // The blocks outside the step's range are the same now as then.
  const std::size_t outside = step.total - step.blocks.size();
  if (blocks_.size() < outside || step.first > outside || step.blocks.empty()) {
    // Never expected: history that no longer fits is dropped, not misapplied.
    undo_.clear();
    redo_.clear();
    return;
  }
  const auto first = blocks_.begin() + static_cast<std::ptrdiff_t>(step.first);
  const auto last = first + static_cast<std::ptrdiff_t>(blocks_.size() - outside);
  HistoryStep now{.first = step.first,
                  .blocks = {std::make_move_iterator(first), std::make_move_iterator(last)},
                  .total = blocks_.size(),
                  .caret = caret_,
                  .anchor = anchor_};
  blocks_.erase(first, last);
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(step.first),
                 std::make_move_iterator(step.blocks.begin()),
                 std::make_move_iterator(step.blocks.end()));
  to.push_back(std::move(now));
  caret_ = valid(step.caret) ? step.caret : TextPosition{};
  anchor_ =
      step.anchor && valid(*step.anchor) && *step.anchor != caret_ ? step.anchor : std::nullopt;
  preedit_.clear();
  preedit_cursor_ = 0;
  last_edit_ = EditKind::None;
  touched();
}

}  // namespace mail
