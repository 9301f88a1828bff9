// Placing the caret with the pointer, over the blocks as they were last drawn.
#include <algorithm>

#include "ui/rich_text/rich_document.h"

namespace mail {

void RichDocument::set_laid_out(std::vector<LaidOutBlock> laid_out) {
  laid_out_ = std::move(laid_out);
}

void RichDocument::place_caret(float x, float y, bool extend) {
  const LaidOutBlock* nearest_block = nullptr;
  const zarn_ui::LineBox* nearest_line = nullptr;
  float nearest = 0;
  for (const LaidOutBlock& laid : laid_out_) {
    if (laid.layout == nullptr) continue;
    for (const zarn_ui::LineBox& line : laid.layout->lines()) {
      const float top = laid.origin.y + line.top;
      const float bottom = top + line.height;
      const float distance = y < top ? top - y : (y > bottom ? y - bottom : 0);
      // Ties go to the earlier line.
      if (nearest_line == nullptr || distance < nearest) {
        nearest = distance;
        nearest_block = &laid;
        nearest_line = &line;
      }
    }
  }
  // Layouts of a document that has since lost blocks are ignored.
  if (nearest_line == nullptr || nearest_block->block >= blocks_.size()) return;
  const std::size_t block = nearest_block->block;
  std::size_t offset = nearest_block->layout->hit(
      {x - nearest_block->origin.x, nearest_line->top + nearest_line->height / 2});
  // A layout drawn with the composition at the caret counts its characters too.
  const std::size_t length = blocks_[block].chars.size();
  if (block == caret_.block && !preedit_.empty() &&
      nearest_block->layout->length() == length + preedit_.size() && offset > caret_.offset) {
    offset = offset < caret_.offset + preedit_.size() ? caret_.offset : offset - preedit_.size();
  }
  preedit_.clear();
  preedit_cursor_ = 0;
  move_to({block, std::min(offset, length)}, extend);
}

}  // namespace mail
