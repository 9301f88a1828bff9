/*
 * Edits characters of rich blocks while keeping each character's link index valid in the links of
 * its own block. Moved characters get their targets looked up or added in the receiving block.
 * Blocks that lose characters are compacted, so unused targets go and the remaining indices are
 * renumbered. Caret stepping follows graphemes, using the toolkit's extension test and zero-width
 * joiners.
 */
#include "ui/rich_text/rich_block.h"

#include <algorithm>
#include <unordered_map>

#include "zarn_ui/rich_text.h"

namespace mail {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200d;

// Both ends of the block count as boundaries. A character starts a grapheme unless it extends the
// one before it or follows a joiner.
bool starts_grapheme(const RichBlock& block, std::size_t i) {
  if (i == 0 || i >= block.chars.size()) return true;
  return !zarn_ui::extends_grapheme(block.chars[i].ch) && block.chars[i - 1].ch != kZeroWidthJoiner;
}

}  // namespace

bool Marks::has(Mark m) const {
  switch (m) {
    case Mark::Bold:
      return bold;
    case Mark::Italic:
      return italic;
    case Mark::Underline:
      return underline;
  }
  // This return is reached only for a value outside the three marks.
  return false;
}

void Marks::set(Mark m, bool on) {
  switch (m) {
    case Mark::Bold:
      bold = on;
      break;
    case Mark::Italic:
      italic = on;
      break;
    case Mark::Underline:
      underline = on;
      break;
  }
}

// The change goes through Marks::set, so the single switch decides which field changes.
void StyledChar::set(Mark m, bool on) {
  Marks marks = this->marks();
  marks.set(m, on);
  bold = marks.bold;
  italic = marks.italic;
  underline = marks.underline;
}

bool is_list(BlockKind kind) {
  return kind == BlockKind::Bulleted || kind == BlockKind::Numbered;
}

// For chars 'e', a combining accent and 'x', next_boundary(0) skips index 1 and returns 2. An
// offset at or past the end returns the size.
std::size_t next_boundary(const RichBlock& block, std::size_t offset) {
  const std::size_t n = block.chars.size();
  if (offset >= n) return n;
  std::size_t i = offset + 1;
  while (i < n && !starts_grapheme(block, i)) ++i;
  return i;
}

// In that same example, stepping back from 2 reaches 1, which does not start a grapheme, and stops
// at 0.
std::size_t previous_boundary(const RichBlock& block, std::size_t offset) {
  std::size_t i = std::min(offset, block.chars.size());
  if (i == 0) return 0;
  --i;
  while (i > 0 && !starts_grapheme(block, i)) --i;
  return i;
}

// A target already present is reused, so equal targets share one index.
std::size_t link_index(RichBlock& block, const std::string& target) {
  const auto found = std::find(block.links.begin(), block.links.end(), target);
  if (found != block.links.end()) return static_cast<std::size_t>(found - block.links.begin());
  block.links.push_back(target);
  return block.links.size() - 1;
}

void append_chars(RichBlock& to, const RichBlock& from, std::size_t begin, std::size_t end) {
  end = std::min(end, from.chars.size());
  if (begin >= end) return;
  // Each source index is looked up or added once per call. An out-of-range link on a source
  // character is dropped rather than copied.
  std::unordered_map<std::size_t, std::size_t> moved;  // index in `from` → index in `to`
  to.chars.reserve(to.chars.size() + (end - begin));
  for (std::size_t i = begin; i < end; ++i) {
    StyledChar c = from.chars[i];
    if (c.link) {
      if (*c.link >= from.links.size()) {
        c.link.reset();
      } else {
        auto [it, added] = moved.try_emplace(*c.link, 0);
        if (added) it->second = link_index(to, from.links[*c.link]);
        c.link = it->second;
      }
    }
    to.chars.push_back(c);
  }
}

// The tail gets through append_chars only the targets its characters use. The head is then
// compacted, so targets used only by the tail leave it.
RichBlock split_block(RichBlock& block, std::size_t offset) {
  offset = std::min(offset, block.chars.size());
  RichBlock tail{.kind = block.kind, .level = block.level};
  append_chars(tail, block, offset, block.chars.size());
  block.chars.resize(offset);
  compact_links(block);
  return tail;
}

void erase_chars(RichBlock& block, std::size_t begin, std::size_t end) {
  end = std::min(end, block.chars.size());
  if (begin >= end) return;
  block.chars.erase(block.chars.begin() + static_cast<std::ptrdiff_t>(begin),
                    block.chars.begin() + static_cast<std::ptrdiff_t>(end));
  compact_links(block);
}

void compact_links(RichBlock& block) {
  if (block.links.empty()) return;
  // The first pass marks used targets with 0, and the second gives them consecutive new indices in
  // their old order. For links [a,b,c] with characters using 0 and 2, the result is [a,c] and link
  // 2 becomes 1.
  constexpr std::size_t kUnused = static_cast<std::size_t>(-1);
  std::vector<std::size_t> renumbered(block.links.size(), kUnused);
  for (const StyledChar& c : block.chars) {
    if (c.link && *c.link < renumbered.size()) renumbered[*c.link] = 0;
  }
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < block.links.size(); ++i) {
    if (renumbered[i] == kUnused) continue;
    renumbered[i] = kept.size();
    kept.push_back(std::move(block.links[i]));
  }
  for (StyledChar& c : block.chars) {
    if (!c.link) continue;
    if (*c.link < renumbered.size()) {
      c.link = renumbered[*c.link];
    } else {
      c.link.reset();
    }
  }
  block.links = std::move(kept);
}

bool links_consistent(const RichBlock& block) {
  return std::all_of(block.chars.begin(), block.chars.end(),
                     [&](const StyledChar& c) { return !c.link || *c.link < block.links.size(); });
}

// Numbering restarts after any block that is not numbered, bulleted blocks included. Numbered,
// Numbered, Paragraph, Numbered gives 1, 2, 0, 1.
std::vector<std::size_t> list_numbers(const std::vector<RichBlock>& blocks) {
  std::vector<std::size_t> numbers(blocks.size(), 0);
  std::size_t next = 1;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].kind == BlockKind::Numbered) {
      numbers[i] = next++;
    } else {
      next = 1;
    }
  }
  return numbers;
}

}  // namespace mail
