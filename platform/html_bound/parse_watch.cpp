/*
 * Keeps gumbo's parse of HTML within bounds. cut_markup first shortens the markup by bytes and by
 * a rough tag count. ParseWatch then serves as gumbo's allocator, so it can stop the parse from
 * inside an allocation. Nodes come from one fixed block with a free list, and each node request
 * first checks the node handed out before it for depth. A full block or a failed malloc also stops
 * the parse, by longjmp back to run_parser, after which parse() returns null.
 */
#include "html_bound/parse_watch.h"

#include <cstdlib>
#include <cstring>

namespace html_bound {

namespace {

bool ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::size_t offset_of(const GumboNode& n) {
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

// Runs the parser; null when the watch jumped out of it. Nothing here needs
// cleaning up when it does.
GumboOutput* run_parser(std::jmp_buf& stop, const GumboOptions* options, std::string_view html) {
  // setjmp returns 0 on the way in and 1 after a longjmp from node(), other() or check_pending,
  // which can only happen while gumbo_parse_with_options below is running.
  if (setjmp(stop) != 0) return nullptr;
  return gumbo_parse_with_options(options, html.data(), html.size());
}

}  // namespace

// Example: with max_tags 2, "<a><b><c>" counts the '<' at 0 and at 3, the one at 6 makes three, so
// the first 6 bytes are kept and cut is true.
CutMarkup cut_markup(std::string_view html, std::size_t max_bytes, std::size_t max_tags) {
  CutMarkup out{html, false};
  if (out.html.size() > max_bytes) {
    out.html = out.html.substr(0, max_bytes);
    out.cut = true;
  }
  const std::string_view h = out.html;
  std::size_t tags = 0;
  for (std::size_t i = h.find('<'); i != std::string_view::npos; i = h.find('<', i + 1)) {
    if (i + 1 == h.size()) break;
    const char next = h[i + 1];
    if (!ascii_alpha(next) && next != '/' && next != '!' && next != '?') continue;
    if (++tags > max_tags) return {h.substr(0, i), true};
  }
  return out;
}

ParseWatch::ParseWatch(std::size_t max_nodes, int max_depth)
    : max_nodes_(max_nodes),
      max_depth_(max_depth),
      nodes_(std::make_unique_for_overwrite<std::byte[]>(max_nodes * node_size)),
      options_(kGumboDefaultOptions) {
  options_.max_errors = 0;
  options_.allocator = &ParseWatch::allocate;
  options_.deallocator = &ParseWatch::deallocate;
  options_.userdata = this;
}

ParseWatch::~ParseWatch() {
  release();
}

// Nothing is reset here: without release() between tries, the nodes of an earlier parse still fill
// the block toward max_nodes.
GumboOutput* ParseWatch::parse(std::string_view html) {
  return run_parser(stop_, &options_, html);
}

void ParseWatch::release() {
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

bool ParseWatch::is_node(const void* p) const {
  const auto* b = static_cast<const std::byte*>(p);
  const std::byte* base = nodes_.get();
  return b >= base && b < base + used_ * node_size &&
         static_cast<std::size_t>(b - base) % node_size == 0;
}

// The node allocated last is in the tree by the time the next one is asked
// for: stop when it lies deeper than allowed.
void ParseWatch::check_pending() {
  const GumboNode* n = pending_;
  pending_ = nullptr;
  if (n == nullptr) return;
  cut_ = offset_of(*n);
  int depth = 0;
  // Counts the node and each ancestor inside the block; a parent outside it, or null, ends the
  // count.
  for (const GumboNode* p = n; p != nullptr && is_node(p); p = p->parent) {
    if (++depth > max_depth_) std::longjmp(stop_, 1);
  }
}

void* ParseWatch::node() {
  check_pending();
  void* p = free_;
  if (p != nullptr) {
    free_ = *static_cast<void**>(p);
  } else {
    if (used_ == max_nodes_) std::longjmp(stop_, 1);
    p = nodes_.get() + used_++ * node_size;
  }
  // Zeroed so that a parent the parser has not set yet reads as null and ends the ancestor walk.
  std::memset(p, 0, node_size);
  pending_ = static_cast<GumboNode*>(p);
  return p;
}

void* ParseWatch::other(std::size_t size) {
  // Every other allocation gets a Block header linking it into the ring that release() frees; the
  // header's max_align_t alignment keeps b + 1 aligned for any type.
  auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
  if (b == nullptr) std::longjmp(stop_, 1);
  b->prev = &blocks_;
  b->next = blocks_.next;
  blocks_.next->prev = b;
  blocks_.next = b;
  return b + 1;
}

void* ParseWatch::allocate(void* self, std::size_t size) {
  auto* w = static_cast<ParseWatch*>(self);
  // Size is the only sign of a node: every request of exactly node_size bytes comes from the node
  // block.
  return size == node_size ? w->node() : w->other(size);
}

void ParseWatch::deallocate(void* self, void* p) {
  auto* w = static_cast<ParseWatch*>(self);
  if (p == nullptr) return;
  if (w->is_node(p)) {
    // A freed pending node must not be walked later; a freed node then holds the free list's next
    // pointer in its first bytes.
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

}  // namespace html_bound
