/*
 * Turns a rich-text block into the toolkit's styled runs, and supplies the per-block typography,
 * indent and list marker that drawing uses. RichTypography::from_theme builds the base styles once
 * from the theme, and `of` picks one per block kind. block_runs then splits the block's characters
 * wherever the marks or the valid link index change, layering each character's marks on that base
 * style. An in-progress composition is spliced in as its own underlined run.
 */
#include "ui/rich_text/rich_runs.h"

#include <algorithm>

#include "zarn_ui/text.h"

namespace mail {

namespace {

constexpr int kBoldWeight = 3;

// Bold only raises the weight, so a weight-2 heading becomes 3 and a heavier base stays as it is.
// A link index past the block's links list gets no link colour.
zarn_ui::TextStyle style_of(const StyledChar& c, const RichBlock& block,
                            const RichTypography& typography) {
  zarn_ui::TextStyle style = typography.of(block);
  if (c.bold) style.weight = std::max(style.weight, kBoldWeight);
  style.italic = style.italic || c.italic;
  style.underline = style.underline || c.underline;
  if (c.link && *c.link < block.links.size()) style.color = typography.link;
  return style;
}

// Gives -1 both for no link and for an index outside the block's links, so both cases join the
// same unlinked run.
int link_of(const StyledChar& c, const RichBlock& block) {
  return c.link && *c.link < block.links.size() ? static_cast<int>(*c.link) : -1;
}

}  // namespace

RichTypography RichTypography::from_theme(const zarn_ui::Theme& theme) {
  const zarn_ui::ColorTokens& c = theme.colors;
  return {
      .body = {.size = theme.text(theme.type.body), .color = c.text},
      .heading1 = {.size = theme.text(theme.type.title), .weight = 2, .color = c.text},
      .heading2 = {.size = theme.text(theme.type.heading), .weight = 2, .color = c.text},
      .quote = {.size = theme.text(theme.type.body), .color = c.text_muted},
      .link = c.accent,
      .block_spacing = theme.spacing.gap_small,
  };
}

const zarn_ui::TextStyle& RichTypography::of(const RichBlock& block) const {
  switch (block.kind) {
    case BlockKind::Heading:
      return block.level == 1 ? heading1 : heading2;
    case BlockKind::Quote:
      return quote;
    default:
      return body;
  }
}

float block_indent(BlockKind kind) {
  if (is_list(kind)) return kListIndent;
  return kind == BlockKind::Quote ? kQuoteIndent : 0;
}

// Numbers count back over the unbroken run of numbered blocks. For kinds [Paragraph, Numbered,
// Numbered, Numbered] and block 3, blocks 2 and 1 match and block 0 stops the loop, giving "3.".
// The `number <= block` test keeps the index from going below 0.
std::string list_marker(const std::vector<RichBlock>& blocks, std::size_t block) {
  if (block >= blocks.size()) return {};
  if (blocks[block].kind == BlockKind::Bulleted) return "\u2022";
  if (blocks[block].kind != BlockKind::Numbered) return {};
  std::size_t number = 1;
  while (number <= block && blocks[block - number].kind == BlockKind::Numbered) ++number;
  return std::to_string(number) + ".";
}

std::vector<zarn_ui::RichRun> block_runs(const RichBlock& block, const RichTypography& typography,
                                         std::u32string_view preedit, std::size_t preedit_at) {
  std::vector<zarn_ui::RichRun> runs;
  const auto& chars = block.chars;
  // A position past the end is clamped, so the composition then goes after the last character.
  preedit_at = std::min(preedit_at, chars.size());
  const auto add_composition = [&] {
    zarn_ui::TextStyle style = typography.of(block);
    style.underline = true;
    runs.push_back({zarn_ui::encode_utf8(preedit), style, -1});
  };
  std::size_t i = 0;
  while (i < chars.size()) {
    if (i == preedit_at && !preedit.empty()) add_composition();
    std::size_t end = i + 1;
    // A run also ends at `preedit_at`, so the composition always falls between two runs and never
    // inside one.
    while (end < chars.size() && end != preedit_at && chars[end].marks() == chars[i].marks() &&
           link_of(chars[end], block) == link_of(chars[i], block)) {
      ++end;
    }
    std::u32string text;
    for (std::size_t k = i; k < end; ++k) text.push_back(chars[k].ch);
    runs.push_back({zarn_ui::encode_utf8(text), style_of(chars[i], block, typography),
                    link_of(chars[i], block)});
    i = end;
  }
  if (preedit_at == chars.size() && !preedit.empty()) add_composition();
  // An empty block still yields one empty run in the block's style, so it keeps a line height.
  if (runs.empty()) runs.push_back({"", typography.of(block), -1});
  return runs;
}

}  // namespace mail
