#pragma once
// What the drawing code needs of a document: each block as the toolkit's
// styled runs, its typography, indent and list marker.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ui/rich_text/rich_block.h"
#include "zarn_ui/rich_text.h"
#include "zarn_ui/theme.h"

namespace mail {

inline constexpr float kListIndent = 22;
inline constexpr float kQuoteIndent = 16;

struct RichTypography {
  zarn_ui::TextStyle body;
  zarn_ui::TextStyle heading1;  // larger than heading2
  zarn_ui::TextStyle heading2;  // also any other heading level
  zarn_ui::TextStyle quote;
  zarn_ui::Color link;
  float block_spacing = 6;

  static RichTypography from_theme(const zarn_ui::Theme& theme);
  const zarn_ui::TextStyle& of(const RichBlock& block) const;
};

// Bulleted and numbered items 22, quotes 16, others 0.
float block_indent(BlockKind kind);
// "•" for a bulleted item, "{n}." for a numbered one, "" for other blocks.
std::string list_marker(const std::vector<RichBlock>& blocks, std::size_t block);

// The block's characters as runs of one style each (bold, italic, underline,
// link colour); a run's link is the character's index into the block's links.
// A composition, when given, is put in at `preedit_at`, underlined.
std::vector<zarn_ui::RichRun> block_runs(const RichBlock& block, const RichTypography& typography,
                                         std::u32string_view preedit = {},
                                         std::size_t preedit_at = 0);

}  // namespace mail
