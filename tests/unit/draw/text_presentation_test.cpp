// The text presentation's card, lines and notice chip, measured with fixed
// text metrics (every character 0.6 × size wide, lines 1.25 × size high).

#include "ui/reader_page/text_presentation.h"

#include <gtest/gtest.h>

#include "support/fake_text.h"
#include "support/null_painter.h"
#include "zarn_ui/painter.h"
#include "zarn_ui/theme.h"

using namespace mail;
using namespace zarn_ui;

namespace {

// One recorded text draw: the string, the pen position, and the size and colour taken from the
// style it was drawn with.
struct Drawn {
  std::string text;
  Point at;
  float size;
  Color colour;
};

// Keeps FakeText's measuring but records each draw instead of rendering it, so a test can read
// back what was drawn, where, and in what order.
class PlacedText : public testing_support::FakeText {
 public:
  void draw(Painter&, std::string_view text, Point at, const TextStyle& style) override {
    placed.push_back({std::string(text), at, style.size, style.color});
  }
  std::vector<Drawn> placed;
};

// A painter that draws nothing, records every rounded-rect fill, and sends text through its own
// PlacedText, so both shapes and words can be checked after a draw call.
class Canvas : public testing_support::NullPainter {
 public:
  void fill_rounded_rect(const Rect& r, float radius, Color c) override {
    rounded.push_back({r, radius, c});
  }
  // Handing out the member means all text drawn through this canvas lands in one list, in draw
  // order.
  TextRenderer& text() override { return placed_text_; }

  const std::vector<Drawn>& placed() const { return placed_text_.placed; }
  struct Rounded {
    Rect rect;
    float radius;
    Color colour;
  };
  std::vector<Rounded> rounded;

 private:
  PlacedText placed_text_;
};

// Keeps only the strings, in draw order, so a whole sequence of draws can be compared in one
// assertion.
std::vector<std::string> texts(const Canvas& c) {
  std::vector<std::string> out;
  for (const auto& d : c.placed()) out.push_back(d.text);
  return out;
}

}  // namespace

TEST(TextPresentation, LinesAreTrimmedAdvancedAndStoppedAboveTheCardBottom) {
  Canvas canvas;
  const Theme theme = Theme::dark();
  // Card 0..120 high: lines stop once the pen reaches 96.
  const Rect body = Rect::xywh(10, 20, 400, 120);
  // The leading and trailing spaces, the tab and the blank line test trimming, and they show that
  // an empty line draws nothing but still moves the pen down.
  draw_text_presentation(canvas, theme, body, "  first  \n\n\tsecond\nthird\nfourth\nfifth");
  ASSERT_FALSE(canvas.rounded.empty());
  // The card fills the whole body rect with corner radius 6.
  EXPECT_EQ(canvas.rounded[0].rect, body);
  EXPECT_EQ(canvas.rounded[0].radius, 6);
  const auto& placed = canvas.placed();
  // Asserting the size first means the indexed reads below cannot run past the end when too few
  // lines were drawn.
  ASSERT_GE(placed.size(), 4u);
  // A non-empty line advances by max(16.875, 19) + 5 = 24, an empty one by 9.
  EXPECT_EQ(placed[0].text, "first");
  // The text starts 18 in from the body's left (10 + 18 = 28) and 18 below its top (20 + 18 = 38),
  // at size 13.5 in the theme's text colour.
  EXPECT_EQ(placed[0].at.x, 28);
  EXPECT_EQ(placed[0].at.y, 38);
  EXPECT_FLOAT_EQ(placed[0].size, 13.5f);
  EXPECT_EQ(placed[0].colour, theme.colors.text);
  EXPECT_EQ(placed[1].text, "second");
  EXPECT_EQ(placed[1].at.y, 38 + 24 + 9);
  EXPECT_EQ(placed[2].text, "third");
  EXPECT_EQ(placed[2].at.y, 38 + 48 + 9);
  // 38 + 72 + 9 = 119 is past 20 + 120 - 24 = 116: "fourth" is not drawn;
  // the chip's text follows.
  EXPECT_EQ(placed[3].text, "Safe text version · Rich HTML unavailable");
  // Exactly four records: "fourth" and "fifth" are both dropped, and only the chip's words follow
  // "third".
  EXPECT_EQ(placed.size(), 4u);
}

// Each character is 13.5 × 0.6 = 8.1 wide. A 400 card wraps at 400 − 36 = 364, or 44 characters; a
// 60 card would give 24, which is raised to 80, or 9 characters.
TEST(TextPresentation, LongLinesWrapToTheCardWidthLess36ButNeverBelow80) {
  struct Case {
    float width;
    float wrap;
  };
  for (const Case c : {Case{400, 364}, Case{60, 80}}) {
    SCOPED_TRACE(c.width);
    Canvas canvas;
    // 8.1 points a character at 13.5: a line of 100 characters.
    const std::string line(100, 'x');
    // The 2000-high card keeps the bottom cut-off from hiding any wrapped line.
    draw_text_presentation(canvas, Theme::dark(), Rect::xywh(0, 0, c.width, 2000), line);
    std::size_t longest = 0;
    for (const auto& d : canvas.placed()) {
      // Counting only the runs made of x leaves the chip's words out of the longest length.
      if (d.text.find_first_not_of('x') == std::string::npos)
        longest = std::max(longest, d.text.size());
    }
    // The cast truncates: 364 / 8.1 ≈ 44.9 gives 44, and 80 / 8.1 ≈ 9.9 gives 9.
    EXPECT_EQ(longest, static_cast<std::size_t>(c.wrap / 8.1f));
  }
}

TEST(NoticeChip, AllowedContentSaysWhatBecameOfThePictures) {
  struct Case {
    std::size_t asked, arrived, failed;
    NoticeKind kind;
  } cases[] = {
      {0, 0, 0, NoticeKind::RemoteNone},    {2, 0, 0, NoticeKind::RemoteLoading},
      {2, 1, 0, NoticeKind::RemoteLoading}, {2, 1, 1, NoticeKind::RemoteLoaded},
      {2, 2, 0, NoticeKind::RemoteLoaded},  {2, 0, 2, NoticeKind::RemoteFailed},
  };
  // In these cases nothing asked gives None, any picture neither arrived nor failed gives Loading,
  // all settled with at least one arrived gives Loaded, and all failed gives Failed.
  for (const auto& c : cases)
    EXPECT_EQ(remote_notice(c.asked, c.arrived, c.failed), c.kind)
        << c.asked << " " << c.arrived << " " << c.failed;
}

// The chip starts at the body's left (40) and 8 below its bottom (100 + 300 + 8 = 408), and is 28
// high. Its width is 30 of lead-in, the text at 11.5 × 0.6 per character, and 14 after it. Only
// the plain-text notice cannot be clicked.
TEST(NoticeChip, SitsUnderTheBodyAndFitsItsText) {
  testing_support::FakeText text;
  const Theme theme = Theme::dark();
  const Rect body = Rect::xywh(40, 100, 500, 300);
  struct Case {
    NoticeKind kind;
    std::string_view words;
    bool clickable;
  };
  for (const Case c :
       {Case{NoticeKind::SafeText, "Safe text version · Rich HTML unavailable", false},
        Case{NoticeKind::RemoteBlocked, "Remote content blocked · Load images", true},
        Case{NoticeKind::RemoteLoaded, "Remote images loaded", true},
        Case{NoticeKind::RemoteLoading, "Loading remote images\u2026", true},
        Case{NoticeKind::RemoteFailed, "Remote images could not be loaded", true},
        Case{NoticeKind::RemoteNone, "No remote images in this message", true}}) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(notice_text(c.kind), c.words);
    const NoticeChip chip = layout_notice_chip(text, theme, body, c.kind);
    EXPECT_EQ(chip.rect.left, 40);
    EXPECT_EQ(chip.rect.top, 408);
    EXPECT_EQ(chip.rect.height(), 28);
    // Characters are counted, not bytes, so "·" and "…" each count as one, as the per-character
    // measuring needs.
    const float chars = static_cast<float>(utf8_char_count(c.words));
    // For "Remote images loaded", 20 characters: 30 + 20 × 6.9 + 14 = 182.
    EXPECT_FLOAT_EQ(chip.rect.width(), 30 + chars * 11.5f * 0.6f + 14);
    EXPECT_EQ(chip.clickable, c.clickable);
  }
}

TEST(NoticeChip, TextSitsThirtyInAndTheSurfaceLiftsUnderThePointer) {
  const Theme theme = Theme::dark();
  testing_support::FakeText measure;
  // The body's left edge is 0, so the chip's left is 0 too, and the text x below is the chip's 30
  // lead-in on its own.
  const NoticeChip chip =
      layout_notice_chip(measure, theme, Rect::xywh(0, 0, 300, 100), NoticeKind::RemoteBlocked);
  Canvas plain, hovered;
  draw_notice_chip(plain, theme, chip, false);
  draw_notice_chip(hovered, theme, chip, true);
  ASSERT_EQ(texts(plain), std::vector<std::string>{"Remote content blocked · Load images"});
  EXPECT_EQ(plain.placed()[0].at.x, 30);
  // This clickable notice draws its words in the accent colour at the chip's 11.5 size.
  EXPECT_EQ(plain.placed()[0].colour, theme.colors.accent);
  EXPECT_FLOAT_EQ(plain.placed()[0].size, 11.5f);
  ASSERT_FALSE(plain.rounded.empty());
  ASSERT_FALSE(hovered.rounded.empty());
  EXPECT_EQ(plain.rounded[0].rect, chip.rect);
  // Hover changes the fill colour; only the first fill of each canvas is compared.
  EXPECT_NE(plain.rounded[0].colour, hovered.rounded[0].colour);
}
