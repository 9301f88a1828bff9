#include "zarn_web/bounded_markup.h"

#include <gumbo.h>

#include <algorithm>
#include <charconv>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zarn_web {

namespace {

// NB: gumbo has no limits of its own, and hostile markup makes it slow: its
// scope checks walk the open elements (work grows with depth times tags),
// formatting elements are rebuilt for every character of text, and recording
// a parse error copies the stack of open elements. So errors are not
// recorded, the markup is cut at the byte and tag limits, and the parser is
// watched as it builds: once the tree would hold more nodes than allowed, or
// one deeper than allowed, the parse stops and the markup is parsed again up
// to where that node began.
constexpr int max_attempts = 4;

bool ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view cut_to_limits(std::string_view html, const MarkupLimits& limits, bool& cut) {
  if (html.size() > limits.max_bytes) {
    html = html.substr(0, limits.max_bytes);
    cut = true;
  }
  std::size_t tags = 0;
  for (std::size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i + 1)) {
    if (i + 1 == html.size()) break;
    const char next = html[i + 1];
    if (!ascii_alpha(next) && next != '/' && next != '!' && next != '?') continue;
    if (++tags > limits.max_tags) {
      cut = true;
      return html.substr(0, i);
    }
  }
  return html;
}

// The parser's memory, handed out so that the parse can be stopped from
// inside an allocation. Node records come from one block, so a node's
// ancestors can be followed while the parser runs, every pointer checked to
// lie in that block.
class ParseWatch {
 public:
  ParseWatch(std::size_t max_nodes, int max_depth)
      : max_nodes_(max_nodes),
        max_depth_(max_depth),
        nodes_(std::make_unique_for_overwrite<std::byte[]>(max_nodes * node_size)) {}
  ParseWatch(const ParseWatch&) = delete;
  ParseWatch& operator=(const ParseWatch&) = delete;
  ~ParseWatch() { release(); }

  GumboOptions options() {
    GumboOptions o = kGumboDefaultOptions;
    o.max_errors = 0;
    o.allocator = &ParseWatch::allocate;
    o.deallocator = &ParseWatch::deallocate;
    o.userdata = this;
    return o;
  }

  void release() {
    for (Block* b = blocks_.next; b != &blocks_;) {
      Block* next = b->next;
      std::free(b);
      b = next;
    }
    blocks_.next = blocks_.prev = &blocks_;
    used_ = 0;
    free_ = nullptr;
    pending_ = nullptr;
    cut_ = 0;
  }

  std::size_t cut() const { return cut_; }

  std::jmp_buf stop;

 private:
  static constexpr std::size_t node_size = sizeof(GumboNode);

  struct alignas(std::max_align_t) Block {
    Block* prev;
    Block* next;
  };

  bool is_node(const void* p) const {
    const auto* b = static_cast<const std::byte*>(p);
    const std::byte* base = nodes_.get();
    return b >= base && b < base + used_ * node_size &&
           static_cast<std::size_t>(b - base) % node_size == 0;
  }

  static std::size_t offset_of(const GumboNode& n) {
    switch (n.type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        return n.v.element.start_pos.offset;
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_COMMENT:
      case GUMBO_NODE_WHITESPACE:
        return n.v.text.start_pos.offset;
      default:
        return 0;
    }
  }

  // The node allocated last is in the tree by the time the next one is
  // asked for: stop when it lies deeper than allowed.
  void check_pending() {
    const GumboNode* n = pending_;
    pending_ = nullptr;
    if (n == nullptr) return;
    cut_ = offset_of(*n);
    int depth = 0;
    for (const GumboNode* p = n; p != nullptr && is_node(p); p = p->parent) {
      if (++depth > max_depth_) std::longjmp(stop, 1);
    }
  }

  void* node() {
    check_pending();
    void* p = free_;
    if (p != nullptr) {
      free_ = *static_cast<void**>(p);
    } else {
      if (used_ == max_nodes_) std::longjmp(stop, 1);
      p = nodes_.get() + used_++ * node_size;
    }
    std::memset(p, 0, node_size);
    pending_ = static_cast<GumboNode*>(p);
    return p;
  }

  void* other(std::size_t size) {
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (b == nullptr) std::longjmp(stop, 1);
    b->prev = &blocks_;
    b->next = blocks_.next;
    blocks_.next->prev = b;
    blocks_.next = b;
    return b + 1;
  }

  static void* allocate(void* self, std::size_t size) {
    auto* w = static_cast<ParseWatch*>(self);
    return size == node_size ? w->node() : w->other(size);
  }

  static void deallocate(void* self, void* p) {
    auto* w = static_cast<ParseWatch*>(self);
    if (p == nullptr) return;
    if (w->is_node(p)) {
      if (p == w->pending_) w->pending_ = nullptr;
      *static_cast<void**>(p) = w->free_;
      w->free_ = p;
      return;
    }
    Block* b = static_cast<Block*>(p) - 1;
    b->prev->next = b->next;
    b->next->prev = b->prev;
    std::free(b);
  }

  std::size_t max_nodes_;
  int max_depth_;
  std::unique_ptr<std::byte[]> nodes_;
  std::size_t used_ = 0;
  void* free_ = nullptr;
  GumboNode* pending_ = nullptr;
  std::size_t cut_ = 0;
  Block blocks_{&blocks_, &blocks_};
};

GumboOutput* run_parser(ParseWatch& watch, const GumboOptions* options, const char* html,
                        std::size_t size) {
  if (setjmp(watch.stop) != 0) return nullptr;
  return gumbo_parse_with_options(options, html, size);
}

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

void escape_into(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default:
        out.push_back(c);
    }
  }
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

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
  Writer(const MarkupLimits& limits, BoundedMarkup& out) : limits_(limits), out_(out) {}

  void write(const GumboNode* root) {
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
          if (step.exit) {
            out_.html += "</";
            out_.html += name_of(tag);
            out_.html += '>';
            break;
          }
          if (dropped(tag) || node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) break;
          open(node);
          if (is_void(tag)) break;
          stack.push_back({node, true});
          const GumboVector& children = node->v.element.children;
          for (unsigned i = children.length; i > 0; --i)
            stack.push_back({static_cast<const GumboNode*>(children.data[i - 1]), false});
          break;
        }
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
    if (parent != nullptr && parent->type == GUMBO_NODE_ELEMENT &&
        parent->v.element.tag == GUMBO_TAG_STYLE) {
      // Style text is raw text: written as it is, within the style budget.
      const std::string_view kept = t.substr(0, style_room());
      style_used_ += kept.size();
      if (kept.size() < t.size()) out_.truncated = true;
      out_.html += kept;
      return;
    }
    escape_into(out_.html, t, false);
  }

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
      if (name.find_first_of("\"'<>/=` \t\n\f\r") != std::string_view::npos) continue;
      std::string number;
      if (el.tag == GUMBO_TAG_TD || el.tag == GUMBO_TAG_TH) {
        if (name == "colspan") number = std::to_string(clamped_span(value, limits_.max_colspan));
        if (name == "rowspan") number = std::to_string(clamped_span(value, limits_.max_rowspan));
        if (!number.empty()) value = number;
      }
      if (name == "style") {
        if (value.size() > style_room()) {
          out_.truncated = true;
          continue;
        }
        style_used_ += value.size();
      }
      if (el.tag == GUMBO_TAG_META && name == "http-equiv" &&
          equals_ascii_nocase(value, "content-security-policy")) {
        policy_meta = true;
      }
      if (el.tag == GUMBO_TAG_META && name == "content") policy = a->value;
      out_.html += ' ';
      out_.html += name;
      out_.html += "=\"";
      escape_into(out_.html, value, true);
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
  html = cut_to_limits(html, limits, result.truncated);
  ParseWatch watch(limits.max_nodes, limits.max_depth);
  const GumboOptions options = watch.options();
  for (int attempt = 0; attempt < max_attempts; ++attempt) {
    watch.release();
    GumboOutput* output = run_parser(watch, &options, html.data(), html.size());
    if (output != nullptr) {
      Writer(limits, result).write(output->document);
      return result;  // the watch frees the tree
    }
    result.truncated = true;
    html = html.substr(0, std::min(watch.cut(), html.size()));
  }
  return std::unexpected("the page is too large or too deeply nested to lay out");
}

}  // namespace zarn_web
