// Hostile markup written out again within the limits.

#include "zarn_web/bounded_markup.h"

#include <gtest/gtest.h>

using zarn_web::bound_markup;
using zarn_web::MarkupLimits;

namespace {

// Scans each occurrence of "div>": one right after '<' is an opening tag, so the depth rises and
// the deepest value seen is kept; one right after "</" is a closing tag, so the depth falls. A div
// with attributes is not counted, because the match needs "div>" straight after "<". For example,
// "<div><div></div>" gives 2.
int deepest_div_nesting(const std::string& html) {
  int depth = 0, deepest = 0;
  for (std::size_t i = 0; (i = html.find("div>", i)) != std::string::npos; i += 4) {
    if (i > 0 && html[i - 1] == '<') deepest = std::max(deepest, ++depth);
    if (i > 1 && html[i - 1] == '/' && html[i - 2] == '<') --depth;
  }
  return deepest;
}

}  // namespace

TEST(BoundedMarkup, KeepsContentDropsActiveElementsAndEventAttributes) {
  // Checks that content survives in escaped form, that active elements and on* attributes go, and
  // that a single-quoted alt holding a double quote is written back double-quoted with the quote
  // turned into &quot;.
  auto out = bound_markup(
      "<p class=\"x\" onclick=\"evil()\">A &amp; B &lt;c&gt;</p><script>alert(1)</script>"
      "<iframe src=\"https://x\"></iframe><svg><text>s</text></svg>"
      "<style>p{color:red}</style><img src=\"data:image/png;base64,AA==\" alt='q\"'>");
  ASSERT_TRUE(out.has_value()) << out.error();
  const std::string& html = out->html;
  EXPECT_NE(html.find("<p class=\"x\">A &amp; B &lt;c&gt;</p>"), std::string::npos) << html;
  EXPECT_NE(html.find("<style>p{color:red}</style>"), std::string::npos) << html;
  EXPECT_NE(html.find("alt=\"q&quot;\""), std::string::npos) << html;
  // Each check looks for the name anywhere in the output, so the body of the dropped script must
  // be gone as well as its tags.
  for (const char* gone : {"script", "alert", "iframe", "svg", "onclick"}) {
    EXPECT_EQ(html.find(gone), std::string::npos) << gone << " in " << html;
  }
  EXPECT_FALSE(out->truncated);
}

TEST(BoundedMarkup, CollectsThePoliciesOfMetaTags) {
  auto out = bound_markup(
      "<head><meta http-equiv=\"Content-Security-Policy\" content=\"img-src data:\"></head>"
      "<body><meta http-equiv=\"content-security-policy\" content=\"default-src 'none'\">"
      "<meta name=\"referrer\" content=\"no-referrer\"></body>");
  ASSERT_TRUE(out.has_value());
  // Content-Security-Policy is matched with any letter case, in both head and body, and kept in
  // document order; the referrer meta adds nothing.
  EXPECT_EQ(out->policies, (std::vector<std::string>{"img-src data:", "default-src 'none'"}));
}

TEST(BoundedMarkup, ClampsTableSpans) {
  auto out = bound_markup(
      "<table><tr><td colspan=\"99999999\" rowspan=\"-5\">x</td>"
      "<td colspan=\"abc\" rowspan=\"70000\">y</td></tr></table>");
  ASSERT_TRUE(out.has_value());
  // A colspan past the limit becomes 64 and a negative rowspan becomes 1. In the next cell, a
  // non-numeric colspan becomes 1 and a rowspan of 70000 becomes 256.
  EXPECT_NE(out->html.find("colspan=\"64\" rowspan=\"1\""), std::string::npos) << out->html;
  EXPECT_NE(out->html.find("colspan=\"1\" rowspan=\"256\""), std::string::npos) << out->html;
}

TEST(BoundedMarkup, StaysWithinTheLimitsOnHostileShapes) {
  MarkupLimits limits;
  struct Case {
    const char* name;
    std::string html;
  };
  std::string deep, wide, styles;
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  for (int i = 0; i < 100000; ++i) wide += "<td>x";
  // 2000 paragraphs, each with a style attribute of 1000 semicolons, so about 2 MB of style text.
  for (int i = 0; i < 2000; ++i) styles += "<p style=\"" + std::string(1000, ';') + "\">s</p>";
  for (const Case& c :
       {Case{"deep", deep}, Case{"wide", "<table><tr>" + wide}, Case{"styles", styles}}) {
    SCOPED_TRACE(c.name);
    auto out = bound_markup(c.html, limits);
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_TRUE(out->truncated);
    EXPECT_LE(deepest_div_nesting(out->html), limits.max_depth);
    // Parsing the result again stays under the limits: nothing is cut.
    auto again = bound_markup(out->html, limits);
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->truncated) << c.name;
  }
}
