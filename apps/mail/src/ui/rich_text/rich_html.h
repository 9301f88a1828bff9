#pragma once
// The rich-text document as the HTML body of a message, and the link
// targets that may go into it.

#include <string>
#include <string_view>
#include <vector>

#include "ui/rich_text/rich_block.h"

namespace mail {

// Blocks in order with no separators and no line breaks: consecutive bulleted
// items in one <ul>, numbered items in one <ol>, each as <li>; paragraphs <p>,
// headings <h1>/<h2> (<h3> for other levels), quotes <blockquote>. Runs of equal
// style nest <b> inside <i> inside <u> inside <a href="…">. Text and targets
// are escaped; a target that is_safe_link_target refuses is left out (its
// text stays, without the link).
[[nodiscard]] std::string blocks_to_html(const std::vector<RichBlock>& blocks);

// A target as typed, trimmed and without control characters.
[[nodiscard]] std::string clean_link_target(std::string_view target);
// Whether a link may point there: an http, https or mailto address (any
// letter case). Scripts and every other scheme, and addresses without a
// scheme, are refused.
[[nodiscard]] bool is_safe_link_target(std::string_view target);

}  // namespace mail
