#pragma once
// Bounded HTML5 parsing with gumbo. gumbo has no limits of its own, and
// hostile markup makes it slow: its scope checks walk the open elements (work
// grows with depth times tags), formatting elements are rebuilt for every
// character of text, and recording a parse error copies the stack of open
// elements. So errors are not recorded, the markup is cut at a byte and a tag
// limit before parsing, and the parser is watched as it builds: once the tree
// would hold more nodes than allowed, or one deeper than allowed, the parse
// stops, and the caller parses again up to where that node began.

#include <gumbo.h>

#include <csetjmp>
#include <cstddef>
#include <memory>
#include <string_view>

namespace html_bound {

struct CutMarkup {
  std::string_view html;
  bool cut = false;  // a limit made it shorter
};

// The first `max_bytes` of `html`, ended before the tag that passes
// `max_tags`. Anything that may open a tag counts, wherever it stands: a rough
// count only ever cuts too early, and only markup far denser than real pages.
[[nodiscard]] CutMarkup cut_markup(std::string_view html, std::size_t max_bytes,
                                   std::size_t max_tags);

// The parser's memory, handed out so that the parse can be stopped from inside
// an allocation. Node records come from one block, so a node's ancestors can be
// followed while the parser runs, every pointer checked to lie in that block.
// Everything a parse allocated lives until release() or the watch's end.
class ParseWatch {
 public:
  ParseWatch(std::size_t max_nodes, int max_depth);
  ParseWatch(const ParseWatch&) = delete;
  ParseWatch& operator=(const ParseWatch&) = delete;
  ~ParseWatch();

  // Parses `html` under the watch: the tree, or null when a bound stopped the
  // parse (cut() then says where the markup should end for the next try).
  [[nodiscard]] GumboOutput* parse(std::string_view html);

  // Frees everything parsed so far and starts afresh.
  void release();

  // The offset of the node that passed a bound, after a stop.
  [[nodiscard]] std::size_t cut() const { return cut_; }

 private:
  struct alignas(std::max_align_t) Block {
    Block* prev;
    Block* next;
  };

  static constexpr std::size_t node_size = sizeof(GumboNode);

  bool is_node(const void* p) const;
  void check_pending();
  void* node();
  void* other(std::size_t size);
  static void* allocate(void* self, std::size_t size);
  static void deallocate(void* self, void* p);

  std::size_t max_nodes_;
  int max_depth_;
  std::unique_ptr<std::byte[]> nodes_;
  std::size_t used_ = 0;
  void* free_ = nullptr;
  GumboNode* pending_ = nullptr;
  std::size_t cut_ = 0;
  Block blocks_{&blocks_, &blocks_};
  GumboOptions options_;
  std::jmp_buf stop_;
};

}  // namespace html_bound
