// The runs a block is drawn with, and placing the caret over the laid-out
// blocks with the fixed-metric renderer (6 points per character at size 10,
// lines 12.5 high).
#include <gtest/gtest.h>

#include <memory>

#include "script.h"
#include "support/fake_text.h"
#include "ui/rich_text/rich_document.h"
#include "ui/rich_text/rich_runs.h"

using namespace mail;

namespace {

RichTypography typography() {
  RichTypography t = RichTypography::from_theme(zarn_ui::Theme::dark());
  t.body.size = t.quote.size = t.heading1.size = t.heading2.size = 10;
  return t;
}

// Lays every block out one under the other, as the composer draws them.
void lay_out(RichDocument& doc, testing_support::FakeText& text, float gap = 5) {
  std::vector<LaidOutBlock> laid;
  float top = 0;
  for (std::size_t b = 0; b < doc.blocks().size(); ++b) {
    std::shared_ptr<const zarn_ui::RichTextLayout> layout =
        text.layout(block_runs(doc.blocks()[b], typography()), {.max_width = 60});
    laid.push_back({b, {block_indent(doc.blocks()[b].kind), top}, layout});
    top += layout->height() + gap;
  }
  doc.set_laid_out(std::move(laid));
}

}  // namespace

TEST(RichRuns, OneRunPerStyleWithLinksAndTheComposition) {
  RichDocument doc;
  doc.set_focused(true);
  doc.handle_text("ab");
  doc.toggle_style(Mark::Bold);
  doc.handle_text("cd");
  doc.insert_link("https://x.org");
  const RichTypography t = typography();
  auto runs = block_runs(doc.blocks()[0], t);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "ab");
  EXPECT_EQ(runs[1].text, "cd");
  EXPECT_EQ(runs[1].style.weight, 3);
  EXPECT_EQ(runs[2].text, "https://x.org");
  EXPECT_EQ(runs[2].link, 0);
  EXPECT_TRUE(runs[2].style.underline);
  EXPECT_EQ(runs[2].style.color, t.link);

  runs = block_runs(doc.blocks()[0], t, U"ni", 1);
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[1].text, "ni");
  EXPECT_TRUE(runs[1].style.underline);
  EXPECT_EQ(runs[2].text, "b");

  // An empty block still gives a run to carry the line's height.
  EXPECT_EQ(block_runs(RichBlock{}, t).size(), 1u);
}

TEST(RichRuns, MarkersIndentsAndHeadingSizes) {
  std::vector<RichBlock> blocks(5);
  blocks[0].kind = blocks[1].kind = blocks[3].kind = BlockKind::Numbered;
  blocks[4].kind = BlockKind::Bulleted;
  EXPECT_EQ(list_marker(blocks, 0), "1.");
  EXPECT_EQ(list_marker(blocks, 1), "2.");
  EXPECT_EQ(list_marker(blocks, 2), "");
  EXPECT_EQ(list_marker(blocks, 3), "1.");
  EXPECT_EQ(list_marker(blocks, 4), "\u2022");
  EXPECT_EQ(block_indent(BlockKind::Numbered), 22);
  EXPECT_EQ(block_indent(BlockKind::Quote), 16);
  EXPECT_EQ(block_indent(BlockKind::Paragraph), 0);
  const RichTypography t = RichTypography::from_theme(zarn_ui::Theme::dark());
  EXPECT_GT(t.heading1.size, t.heading2.size);
  EXPECT_GT(t.heading2.size, t.body.size);
}

TEST(RichPointer, PlacesTheCaretOnTheNearestLine) {
  testing_support::FakeText text;
  RichDocument doc;
  doc.load_plain_text("abcdefghij klmno\n> quoted");  // the first block wraps after "j "
  lay_out(doc, text);
  // Lines: block 0 at 0–12.5 (its space hangs past the edge) and 12.5–25, block 1 (indented 16) at
  // 30–42.5.
  struct Case {
    float x, y;
    TextPosition caret;
  } cases[] = {
      {0, 5, {0, 0}},   {13, 5, {0, 2}},       {200, 5, {0, 10}},
      {6, 20, {0, 12}}, {16 + 12, 35, {1, 2}}, {0, -40, {0, 0}},
      {1, 500, {1, 0}}, {6, 27.5, {0, 12}},  // between the blocks, as near to both: the earlier
                                             // line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    doc.place_caret(c.x, c.y, false);
    EXPECT_EQ(doc.caret(), c.caret);
    EXPECT_FALSE(doc.has_selection());
  }
  doc.place_caret(0, 5, false);
  doc.place_caret(200, 35, true);
  EXPECT_EQ(doc.selected_text(), "abcdefghij klmno\nquoted");
}

TEST(RichPointer, LayoutsOfBlocksSinceRemovedAreIgnored) {
  testing_support::FakeText text;
  RichDocument doc;
  doc.load_plain_text("abc\ndef");
  lay_out(doc, text);
  doc.load_plain_text("x");
  doc.place_caret(0, 35, false);  // on the old second block
  EXPECT_EQ(doc.caret(), (TextPosition{0, 1}));
  doc.place_caret(0, 5, false);
  EXPECT_EQ(doc.caret(), (TextPosition{0, 0}));
  doc.place_caret(200, 5, false);  // past the end of the first block's old text
  EXPECT_EQ(doc.caret(), (TextPosition{0, 1}));
}
