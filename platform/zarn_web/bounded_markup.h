#pragma once
// Hostile markup made safe to lay out. The page is parsed by a watched HTML5
// parser that stops at a size, tag, node and depth limit, and the tree is
// written out again as plain, well-formed HTML: no scripts, frames, plug-ins,
// SVG or templates; no event attributes; table spans clamped; style text
// capped. What comes out parses back into a tree no larger than the limits,
// which keeps the layout engine's parse and layout bounded. Real mail stays
// far below every limit.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_web {

struct MarkupLimits {
  std::size_t max_bytes = 4u << 20;
  std::size_t max_tags = 60000;
  std::size_t max_nodes = 40000;
  int max_depth = 64;
  std::size_t max_style_bytes = 256u << 10;  // all style elements and attributes together
  int max_colspan = 64;
  int max_rowspan = 256;
};

struct BoundedMarkup {
  std::string html;
  // The content-security policies of the page's meta tags, in order.
  std::vector<std::string> policies;
  bool truncated = false;  // a limit cut the page short
};

std::expected<BoundedMarkup, std::string> bound_markup(std::string_view html,
                                                       const MarkupLimits& limits = {});

}  // namespace zarn_web
