/*
 * Converts rich blocks to plain text and back, one line for each block. On the way out, bulleted,
 * numbered and quote blocks become "• ", "N. " and "> " prefixes; on the way in, only a "> "
 * prefix is recognised, as a quote. Character styles are lost in both directions.
 */
#include "wysiwyg/rich_plain.h"

#include "text_codec/utf8.h"
#include "zarn_ui/text.h"

namespace mail {

namespace {

constexpr std::u32string_view kQuotePrefix = U"> ";

// Control characters other than tab are dropped.
RichBlock block_of(std::u32string_view line) {
  RichBlock block;
  if (line.starts_with(kQuotePrefix)) {
    block.kind = BlockKind::Quote;
    line.remove_prefix(kQuotePrefix.size());
  }
  block.chars.reserve(line.size());
  for (const char32_t c : line) {
    if (c == '\t' || !text_codec::is_control_code_point(c)) block.chars.push_back({.ch = c});
  }
  return block;
}

}  // namespace

std::string blocks_to_plain_text(const std::vector<RichBlock>& blocks) {
  const std::vector<std::size_t> numbers = list_numbers(blocks);
  std::string out;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (b > 0) out.push_back('\n');
    switch (blocks[b].kind) {
      case BlockKind::Bulleted:
        out += "\u2022 ";
        break;
      case BlockKind::Numbered:
        // list_numbers gives each block its number, and that number is used only for numbered
        // blocks.
        out += std::to_string(numbers[b]) + ". ";
        break;
      case BlockKind::Quote:
        out += "> ";
        break;
      case BlockKind::Paragraph:
      case BlockKind::Heading:
        break;
    }
    std::u32string text;
    text.reserve(blocks[b].chars.size());
    for (const StyledChar& c : blocks[b].chars) text.push_back(c.ch);
    out += zarn_ui::encode_utf8(text);
  }
  return out;
}

std::vector<RichBlock> blocks_from_plain_text(std::string_view text) {
  const std::u32string chars = zarn_ui::decode_utf8(text);
  std::u32string_view rest = chars;
  std::vector<RichBlock> blocks;
  // Each line becomes a block with any trailing \r removed. An empty text still yields one empty
  // block, and a text ending in \n ends with an empty block.
  while (true) {
    const std::size_t end = rest.find(U'\n');
    std::u32string_view line = rest.substr(0, end);
    if (line.ends_with(U'\r')) line.remove_suffix(1);
    blocks.push_back(block_of(line));
    if (end == std::u32string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return blocks;
}

}  // namespace mail
