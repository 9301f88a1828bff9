/*
 * Checks elide_to_fit against a measurer whose widths are known, so each expected cut can be
 * worked out by hand. The function returns the text unchanged when it fits the width limit, or
 * else a prefix ending in an ellipsis. A call counter on the measurer also bounds how many
 * measurements one elision may take.
 */
#include "model/conversations/elide.h"

#include <gtest/gtest.h>

#include "model/record/text.h"

namespace mail {
namespace {

// Each character is 10 wide, "…" 6 wide, wider with weight and size.
class FakeMeasure : public TextMeasure {
 public:
  // Sums 10 per character and 6 for the ellipsis, then scales by (1 + 0.1·weight)·size/10. At
  // weight 0 and size 10 the factor is 1, so "Hell…" measures 46.
  float width(std::string_view text, int weight, float size) const override {
    ++calls;
    float w = 0;
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t start = pos;
      // Advances pos past one character, whose bytes are then compared as a whole against the
      // ellipsis.
      utf8_next(text, pos);
      w += text.substr(start, pos - start) == "…" ? 6.f : 10.f;
    }
    return w * (1.f + 0.1f * static_cast<float>(weight)) * size / 10.f;
  }
  // Mutable because width is const, yet each measurement must be counted.
  mutable int calls = 0;
};

TEST(ElideToFit, FitsUnchangedOrCutsWithAnEllipsis) {
  FakeMeasure m;
  EXPECT_EQ(elide_to_fit("Hello", 0, 10, 50, m), "Hello");
  // "Hell…" is 46 and fits under 50, while "Hello…" would be 56.
  EXPECT_EQ(elide_to_fit("Hello world", 0, 10, 50, m), "Hell…");
  // White space before the ellipsis is trimmed.
  EXPECT_EQ(elide_to_fit("Hi there", 0, 10, 36, m), "Hi…");
  EXPECT_EQ(elide_to_fit("Grüße aus Köln", 0, 10, 46, m), "Grüß…");
  // Heavier weight, narrower fit.
  EXPECT_EQ(elide_to_fit("Hello world", 3, 10, 50, m), "Hel…");
  EXPECT_EQ(elide_to_fit("Hello", 0, 10, 1, m), "");
  EXPECT_EQ(elide_to_fit("Hello", 0, 10, 0, m), "");
  EXPECT_EQ(elide_to_fit("Hello", 0, 10, 5, m), "…");  // narrower than "…" itself
  EXPECT_EQ(elide_to_fit("H", 0, 10, 5, m), "…");
  EXPECT_EQ(elide_to_fit("", 0, 10, 5, m), "");
}

TEST(ElideToFit, NeverWiderThanTheLimit) {
  FakeMeasure m;
  const std::string text = "The quick brown fox jumps over the lazy dog — naïve café";
  for (float limit = 1.5f; limit < 700.f; limit += 3.7f) {
    const std::string out = elide_to_fit(text, 1, 12, limit, m);
    // A lone ellipsis can exceed the limit, as limit 5 shows in the first test, so only longer
    // results are held to it.
    if (out == "…") continue;
    EXPECT_LE(m.width(out, 1, 12), limit) << limit << " " << out;
    // What is kept is a prefix of the text.
    if (out != text) {
      // Drops the ellipsis bytes from the end to get the kept prefix.
      const std::string_view kept(out.data(), out.size() - std::string_view("…").size());
      EXPECT_EQ(text.substr(0, kept.size()), kept);
    }
  }
}

TEST(ElideToFit, VeryLongTextsNeedFewMeasurements) {
  FakeMeasure m;
  const std::string text(200000, 'x');
  const std::string out = elide_to_fit(text, 0, 10, 300, m);
  // 29 characters and the ellipsis measure 296; one more character would make 306, over 300.
  EXPECT_EQ(out, std::string(29, 'x') + "…");
  // Fewer than 40 calls over 200000 characters means the cut is found by narrowing a range, not by
  // measuring prefix after prefix.
  EXPECT_LT(m.calls, 40);
}

}  // namespace
}  // namespace mail
