#pragma once
// The pieces of a rich-text document: styled characters grouped into blocks,
// and the block-level helpers every edit is built from.
//
// A character's link is an index into the link targets of the block holding
// it. Every helper here keeps that true when characters move between blocks.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mail {

enum class BlockKind : std::uint8_t {
  Paragraph = 0,
  Heading = 1,
  Bulleted = 2,
  Numbered = 3,
  Quote = 4,
};

enum class Mark : std::uint8_t { Bold = 0, Italic = 1, Underline = 2 };

struct Marks {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool has(Mark m) const;
  void set(Mark m, bool on);
  bool operator==(const Marks&) const = default;
};

struct StyledChar {
  char32_t ch = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  std::optional<std::size_t> link;  // index into the holding block's links
  Marks marks() const { return {bold, italic, underline}; }
  bool has(Mark m) const { return marks().has(m); }
  void set(Mark m, bool on);
  bool operator==(const StyledChar&) const = default;
};

struct RichBlock {
  std::vector<StyledChar> chars;
  std::vector<std::string> links;
  BlockKind kind = BlockKind::Paragraph;
  std::uint8_t level = 1;  // the heading level, kept on every block
  bool operator==(const RichBlock&) const = default;
};

// A place between characters: the block and the count of characters before it.
struct TextPosition {
  std::size_t block = 0;
  std::size_t offset = 0;
  auto operator<=>(const TextPosition&) const = default;
};

bool is_list(BlockKind kind);

// Grapheme boundaries inside a block, as the toolkit's measured layout finds
// them: a step never splits a letter from its combining marks or an emoji
// from its modifiers and joined parts.
std::size_t next_boundary(const RichBlock& block, std::size_t offset);
std::size_t previous_boundary(const RichBlock& block, std::size_t offset);

// Appends the characters [begin, end) of `from` to `to`, with their marks;
// their link targets are found in, or added to, `to`'s links.
void append_chars(RichBlock& to, const RichBlock& from, std::size_t begin, std::size_t end);
// Cuts `block` at `offset`: returns a block holding the characters after it
// (same kind and level, links carried over); `block` keeps those before.
RichBlock split_block(RichBlock& block, std::size_t offset);
// Removes the characters [begin, end).
void erase_chars(RichBlock& block, std::size_t begin, std::size_t end);
// The index of `target` in the block's links, added when missing.
std::size_t link_index(RichBlock& block, const std::string& target);
// Drops link targets no character uses and renumbers the rest.
void compact_links(RichBlock& block);
// Whether every character's link refers to an entry of the block's links.
bool links_consistent(const RichBlock& block);

// For each block, its number when it is a numbered item (counting from 1
// over consecutive numbered items), 0 otherwise.
std::vector<std::size_t> list_numbers(const std::vector<RichBlock>& blocks);

}  // namespace mail
