/*
 * Turns untrusted HTML into a bounded, rewritten copy. bound_markup first cuts the input at the
 * byte and tag limits, then hands it to a ParseWatch that yields no tree when the node or depth
 * limit is crossed; each failed attempt parses again the prefix ending where the watch stopped, up
 * to max_attempts times. A tree that parses is passed to Writer, which walks it without recursion
 * and appends to the one BoundedMarkup it was given: escaped text, filtered attributes, clamped
 * table spans, a single style budget shared by style elements and style attributes, and the
 * content of any content-security-policy meta tag.
 */
#include "zarn_web/bounded_markup.h"

#include <gumbo.h>

#include <algorithm>
#include <charconv>

#include "html_bound/parse_watch.h"
#include "text_codec/ascii.h"
#include "text_codec/html_escape.h"

namespace zarn_web {

namespace {

// The markup is cut at the byte and tag limits, and the parse stops once the
// tree would hold more nodes than allowed, or one deeper than allowed; the
// markup is then parsed again up to where that node began.
constexpr int max_attempts = 4;

// Elements whose content is never laid out, or that would reach beyond the
// page: left out with everything inside them.
bool dropped(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_BASE:
      return true;
    default:
      return false;
  }
}

// Void elements are written as an opening tag only: write pushes no exit step for them and never
// walks their children, so no closing tag appears.
bool is_void(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
      return true;
    default:
      return false;
  }
}

// Reads a colspan or rowspan as a leading number: spaces and tabs are skipped, digits are parsed
// and anything after them is ignored. Unparsable or out-of-int-range text gives 1, and the result
// is clamped to [1, max]; for example " 12px" gives 12, "0" or "-3" gives 1, and "5000" with max
// 64 gives 64.
int clamped_span(std::string_view value, int max) {
  int n = 1;
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  (void)end;
  if (ec != std::errc()) n = 1;
  return std::clamp(n, 1, max);
}

class Writer {
 public:
  // Keeps references to the limits and the output, so it must not outlive the bound_markup call
  // that builds it.
  Writer(const MarkupLimits& limits, BoundedMarkup& out) : limits_(limits), out_(out) {}

  void write(const GumboNode* root) {
    // The doctype puts the output's own parse into no-quirks mode, whatever doctype the input had.
    out_.html += "<!doctype html>";
    struct Step {
      const GumboNode* node;
      bool exit;
    };
    // An explicit stack: the tree's depth is bounded, but the call stack is
    // not the place to rely on that.
    std::vector<Step> stack{{root, false}};
    while (!stack.empty()) {
      const Step step = stack.back();
      stack.pop_back();
      const GumboNode* node = step.node;
      switch (node->type) {
        case GUMBO_NODE_DOCUMENT: {
          const GumboVector& children = node->v.document.children;
          // Children are pushed last to first so that they pop in document order.
          for (unsigned i = children.length; i > 0; --i)
            stack.push_back({static_cast<const GumboNode*>(children.data[i - 1]), false});
          break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
          text(node);
          break;
        case GUMBO_NODE_ELEMENT: {
          const GumboTag tag = node->v.element.tag;
          // The exit step sits under an element's children, so it pops after the whole subtree and
          // closes the tag; name_of is used again so that an unknown element opens and closes as
          // span.
          if (step.exit) {
            out_.html += "</";
            out_.html += name_of(tag);
            out_.html += '>';
            break;
          }
          // A dropped or non-HTML element is skipped before its children or its exit step are
          // pushed, so nothing inside it is written and no closing tag is emitted; a
          // content-security-policy meta inside such an element is not collected either.
          if (dropped(tag) || node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) break;
          open(node);
          if (is_void(tag)) break;
          stack.push_back({node, true});
          const GumboVector& children = node->v.element.children;
          for (unsigned i = children.length; i > 0; --i)
            stack.push_back({static_cast<const GumboNode*>(children.data[i - 1]), false});
          break;
        }
        // Template contents and comments are left out entirely.
        case GUMBO_NODE_TEMPLATE:
        case GUMBO_NODE_COMMENT:
          break;
      }
    }
  }

 private:
  static std::string_view name_of(GumboTag tag) {
    // Elements the parser does not know are written as spans: they are laid
    // out inline, as an unknown element is.
    if (tag == GUMBO_TAG_UNKNOWN) return "span";
    return gumbo_normalized_tagname(tag);
  }

  void text(const GumboNode* node) {
    const std::string_view t = node->v.text.text;
    const GumboNode* parent = node->parent;
    // Text directly inside a style element is not escaped, because the output's parse reads style
    // content as raw text; it is cut to the remaining budget instead. For example, with 256 KiB
    // allowed and 250 KiB used, a 10 KiB style text keeps its first 6 KiB and marks the result
    // truncated.
    if (parent != nullptr && parent->type == GUMBO_NODE_ELEMENT &&
        parent->v.element.tag == GUMBO_TAG_STYLE) {
      // Style text is raw text: written as it is, within the style budget.
      const std::string_view kept = t.substr(0, style_room());
      style_used_ += kept.size();
      if (kept.size() < t.size()) out_.truncated = true;
      out_.html += kept;
      return;
    }
    text_codec::append_html_escaped(out_.html, t, false);
  }

  // The bytes of the style budget still free; zero rather than a wrapped value once the budget is
  // spent.
  std::size_t style_room() const {
    return limits_.max_style_bytes > style_used_ ? limits_.max_style_bytes - style_used_ : 0;
  }

  void open(const GumboNode* node) {
    const GumboElement& el = node->v.element;
    out_.html += '<';
    out_.html += name_of(el.tag);
    bool policy_meta = false;
    const char* policy = nullptr;
    for (unsigned i = 0; i < el.attributes.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(el.attributes.data[i]);
      const std::string_view name = a->name;
      std::string_view value = a->value;
      if (name.empty() || name.starts_with("on")) continue;  // event handlers never run
      // Names holding quotes, angle brackets, a slash, an equals sign, a backtick or whitespace
      // would break the attribute syntax of the output, so such attributes are dropped.
      if (name.find_first_of("\"'<>/=` \t\n\f\r") != std::string_view::npos) continue;
      std::string number;
      if (el.tag == GUMBO_TAG_TD || el.tag == GUMBO_TAG_TH) {
        if (name == "colspan") number = std::to_string(clamped_span(value, limits_.max_colspan));
        if (name == "rowspan") number = std::to_string(clamped_span(value, limits_.max_rowspan));
        if (!number.empty()) value = number;
      }
      // A style attribute is kept whole or dropped whole: if it does not fit the remaining budget
      // it is left out and the result is marked truncated, never cut partway.
      if (name == "style") {
        if (value.size() > style_room()) {
          out_.truncated = true;
          continue;
        }
        style_used_ += value.size();
      }
      // http-equiv and content may come in either order: both are noted during the loop, and the
      // policy is recorded only after the tag is written, from the attribute's own value.
      if (el.tag == GUMBO_TAG_META && name == "http-equiv" &&
          text_codec::iequals(value, "content-security-policy")) {
        policy_meta = true;
      }
      if (el.tag == GUMBO_TAG_META && name == "content") policy = a->value;
      out_.html += ' ';
      out_.html += name;
      out_.html += "=\"";
      text_codec::append_html_escaped(out_.html, value, true);
      out_.html += '"';
    }
    out_.html += '>';
    if (policy_meta && policy != nullptr) out_.policies.emplace_back(policy);
  }

  const MarkupLimits& limits_;
  BoundedMarkup& out_;
  std::size_t style_used_ = 0;
};

}  // namespace

std::expected<BoundedMarkup, std::string> bound_markup(std::string_view html,
                                                       const MarkupLimits& limits) {
  BoundedMarkup result;
  // cut.cut tells whether the byte or tag limit shortened the input, and it gives truncated its
  // first value.
  const html_bound::CutMarkup cut = html_bound::cut_markup(html, limits.max_bytes, limits.max_tags);
  html = cut.html;
  result.truncated = cut.cut;
  html_bound::ParseWatch watch(limits.max_nodes, limits.max_depth);
  for (int attempt = 0; attempt < max_attempts; ++attempt) {
    watch.release();
    GumboOutput* output = watch.parse(html);
    if (output != nullptr) {
      Writer(limits, result).write(output->document);
      return result;  // the watch frees the tree
    }
    result.truncated = true;
    // After a failed parse the next attempt takes the prefix up to the watch's cut point; min
    // keeps the substring in range when that point lies past the end.
    html = html.substr(0, std::min(watch.cut(), html.size()));
  }
  // Reached only when every one of the max_attempts parses hits a limit; no partial output is
  // returned.
  return std::unexpected("the page is too large or too deeply nested to lay out");
}

}  // namespace zarn_web
