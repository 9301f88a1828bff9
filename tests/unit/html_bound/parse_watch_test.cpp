// Cutting markup to its byte and tag limits, and parses stopped by the watch.

#include "html_bound/parse_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// The deepest element or text below the root, counting the root as 1.
int depth_of(const GumboNode* node) {
  int deepest = 0;
  std::vector<std::pair<const GumboNode*, int>> stack{{node, 1}};
  while (!stack.empty()) {
    const auto [n, d] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, d);
    const GumboVector* children = n->type == GUMBO_NODE_DOCUMENT  ? &n->v.document.children
                                  : n->type == GUMBO_NODE_ELEMENT ? &n->v.element.children
                                                                  : nullptr;
    if (children == nullptr) continue;
    for (unsigned i = 0; i < children->length; ++i)
      stack.push_back({static_cast<const GumboNode*>(children->data[i]), d + 1});
  }
  return deepest;
}

TEST(CutMarkup, CutsAtTheByteLimitAndBeforeTheTagPastTheTagLimit) {
  struct Case {
    std::string_view html;
    std::size_t max_bytes, max_tags;
    std::string_view kept;
    bool cut;
  };
  for (const Case& c :
       std::vector<Case>{{"<a><b><c>", 100, 3, "<a><b><c>", false},
                         {"<a><b><c>", 100, 2, "<a><b>", true},
                         {"</x><!d><?p><q>", 100, 3, "</x><!d><?p>", true},
                         // A "<" that cannot open a tag does not count, nor one at the very end.
                         {"a < b <3 <= <", 100, 0, "a < b <3 <= <", false},
                         {"abcdef", 3, 10, "abc", true},
                         {"<a>bcdef<g>", 6, 1, "<a>bcd", true},
                         {"", 0, 0, "", false}}) {
    SCOPED_TRACE(c.html);
    const html_bound::CutMarkup got = html_bound::cut_markup(c.html, c.max_bytes, c.max_tags);
    EXPECT_EQ(got.html, c.kept);
    EXPECT_EQ(got.cut, c.cut);
  }
}

TEST(ParseWatch, StopsPastTheDepthAndAPrefixThenParsesWithinIt) {
  constexpr int max_depth = 20;
  html_bound::ParseWatch watch(1000, max_depth);
  std::string_view html;
  const std::string deep = repeat("<div>", 50) + "end";
  html = deep;
  ASSERT_EQ(watch.parse(html), nullptr);
  ASSERT_GT(watch.cut(), 0u);
  ASSERT_LT(watch.cut(), html.size());
  // Parsing again up to the node that passed the bound stays within it.
  const GumboOutput* out = nullptr;
  for (int attempt = 0; attempt < 4 && out == nullptr; ++attempt) {
    html = html.substr(0, std::min(watch.cut(), html.size() - 1));
    watch.release();
    out = watch.parse(html);
  }
  ASSERT_NE(out, nullptr);
  EXPECT_LE(depth_of(out->document), max_depth + 1);  // the document node sits above the tree
  EXPECT_GE(depth_of(out->document), max_depth - 4);
}

TEST(ParseWatch, StopsPastTheNodeCountAndIsReusableAfterRelease) {
  html_bound::ParseWatch watch(100, 64);
  const std::string wide = repeat("<p>x", 200);
  ASSERT_EQ(watch.parse(wide), nullptr);
  EXPECT_GT(watch.cut(), 0u);
  EXPECT_LT(watch.cut(), wide.size());
  watch.release();
  const GumboOutput* out = watch.parse("<p>one<p>two");
  ASSERT_NE(out, nullptr);
  const GumboNode* body = static_cast<const GumboNode*>(
      static_cast<const GumboNode*>(out->root)->v.element.children.data[1]);
  EXPECT_EQ(body->v.element.tag, GUMBO_TAG_BODY);
  EXPECT_EQ(body->v.element.children.length, 2u);
}

}  // namespace
