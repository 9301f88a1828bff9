#pragma once
// The rich-text document as plain text, and plain text as a document.

#include <string>
#include <string_view>
#include <vector>

#include "ui/rich_text/rich_block.h"

namespace mail {

// The blocks joined with line feeds; bulleted items start "• ", numbered
// items "{n}. " (counting from 1 over consecutive items), quotes "> ".
// Marks do not appear; linked text is followed by its target in
// parentheses, "text (https://…)", unless the text is the target itself.
[[nodiscard]] std::string blocks_to_plain_text(const std::vector<RichBlock>& blocks);

// One block per line (a CR before the line feed belongs to the break): a line
// starting "> " is a quote of the rest, any other line a paragraph of all of
// it. Control characters but tab are dropped; nothing else is recognised.
// Never empty: an empty text is one empty paragraph.
[[nodiscard]] std::vector<RichBlock> blocks_from_plain_text(std::string_view text);

}  // namespace mail
