/*
 * Converts between blocks and plain text. blocks_from_plain_text splits on line feeds, and
 * block_of makes each line a paragraph, or a quote when it starts with "> ". blocks_to_plain_text
 * writes one line per block, prefixing a bullet, a list_numbers number or "> ". Headings and marks
 * leave no trace in plain text. Linked runs are followed by " (target)" unless their text already
 * shows the target.
 */
#include "ui/rich_text/rich_plain.h"

#include <optional>

#include "text_codec/utf8.h"
#include "zarn_ui/text.h"

namespace mail {

namespace {

constexpr std::u32string_view kQuotePrefix = U"> ";

RichBlock block_of(std::u32string_view line) {
  RichBlock block;
  // Only one exact "> " is stripped; ">x" stays a paragraph that keeps the ">".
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

// The target a linked run is followed by, or empty when the run's text
// already says it ("https://x.org" linked to itself, "a@x.org" to
// "mailto:a@x.org").
std::string shown_target(std::u32string_view run, const std::string& target) {
  const std::string text = zarn_ui::encode_utf8(std::u32string(run));
  if (text == target || "mailto:" + text == target) return {};
  return target;
}

// A block's characters, each linked run followed by " (target)".
std::string block_text(const RichBlock& block) {
  std::u32string text;
  text.reserve(block.chars.size());
  std::string out;
  std::size_t run_start = 0;
  std::optional<std::size_t> run_link;
  // Text builds up until a target must be written; run_start then marks where the next run begins.
  auto close_run = [&] {
    if (run_link && *run_link < block.links.size()) {
      const std::string target =
          shown_target(std::u32string_view(text).substr(run_start), block.links[*run_link]);
      if (!target.empty()) {
        out += zarn_ui::encode_utf8(text);
        text.clear();
        out += " (" + target + ")";
      }
    }
    run_start = text.size();
  };
  for (const StyledChar& c : block.chars) {
    if (c.link != run_link) {
      close_run();
      run_link = c.link;
    }
    text.push_back(c.ch);
  }
  close_run();
  out += zarn_ui::encode_utf8(text);
  return out;
}

}  // namespace

std::string blocks_to_plain_text(const std::vector<RichBlock>& blocks) {
  const std::vector<std::size_t> numbers = list_numbers(blocks);
  std::string out;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    // Blocks are separated by line feeds with none after the last, so reading the output back
    // gives as many blocks.
    if (b > 0) out.push_back('\n');
    switch (blocks[b].kind) {
      case BlockKind::Bulleted:
        out += "\u2022 ";
        break;
      case BlockKind::Numbered:
        out += std::to_string(numbers[b]) + ". ";
        break;
      case BlockKind::Quote:
        out += "> ";
        break;
      case BlockKind::Paragraph:
      case BlockKind::Heading:
        break;
    }
    out += block_text(blocks[b]);
  }
  return out;
}

std::vector<RichBlock> blocks_from_plain_text(std::string_view text) {
  const std::u32string chars = zarn_ui::decode_utf8(text);
  std::u32string_view rest = chars;
  std::vector<RichBlock> blocks;
  while (true) {
    // With no line feed the whole rest is the last line. Empty text gives one empty block, and a
    // trailing line feed gives an empty last block.
    const std::size_t end = rest.find(U'\n');
    std::u32string_view line = rest.substr(0, end);
    // A CR left elsewhere in a line is dropped by block_of as a control character.
    if (line.ends_with(U'\r')) line.remove_suffix(1);
    blocks.push_back(block_of(line));
    if (end == std::u32string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return blocks;
}

}  // namespace mail
