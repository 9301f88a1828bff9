// The document as an HTML body and as a plain-text body, and plain text
// loaded back.
#include <gtest/gtest.h>

#include "ui/rich_text/rich_document.h"
#include "ui/rich_text/rich_html.h"
#include "ui/rich_text/rich_plain.h"
#include "zarn_ui/text.h"

using namespace mail;

namespace {

// A block of `text` with every character carrying `marks` and `link`.
RichBlock block(BlockKind kind, std::string_view text, Marks marks = {},
                std::optional<std::string> link = std::nullopt, std::uint8_t level = 1) {
  // The kind and level are set whatever the kind, so a paragraph built here still carries level 1;
  // only the heading cases pass another level.
  RichBlock b{.kind = kind, .level = level};
  // The one target goes in at index 0, which is the index each character below is given when a
  // link is passed.
  if (link) b.links.push_back(*link);
  // One char per decoded code point, with the three marks copied onto each, so a multibyte
  // character such as "é" becomes a single char rather than one per byte.
  for (const char32_t c : zarn_ui::decode_utf8(text)) {
    b.chars.push_back({c, marks.bold, marks.italic, marks.underline,
                       link ? std::optional<std::size_t>(0) : std::nullopt});
  }
  return b;
}

// Copies every char of b, from 0 to its size, onto the end of a. The cases that use it expect b's
// marks and b's own link target to survive, so two differently formatted or differently linked
// stretches can share one block.
RichBlock joined(RichBlock a, const RichBlock& b) {
  append_chars(a, b, 0, b.chars.size());
  return a;
}

// Short aliases keep each case of the tables below on about one line.
constexpr auto P = BlockKind::Paragraph;
constexpr auto H = BlockKind::Heading;
constexpr auto UL = BlockKind::Bulleted;
constexpr auto OL = BlockKind::Numbered;
constexpr auto Q = BlockKind::Quote;

}  // namespace

// Consecutive list blocks of one kind share a single ul or ol, and any other kind closes it.
// Double and single quotes in text are left as they are, while <, > and & are escaped.
TEST(RichHtml, BlocksListsMarksAndEscaping) {
  struct Case {
    std::vector<RichBlock> blocks;
    std::string html;
  } cases[] = {
      {{block(P, "")}, "<p></p>"},
      {{block(P, "a < b && c > d \"q\" 'r'")}, "<p>a &lt; b &amp;&amp; c &gt; d \"q\" 'r'</p>"},
      {{block(UL, "a"), block(UL, "b"), block(OL, "c")},
       "<ul><li>a</li><li>b</li></ul><ol><li>c</li></ol>"},
      {{block(OL, "a"), block(P, "p"), block(OL, "b")},
       "<ol><li>a</li></ol><p>p</p><ol><li>b</li></ol>"},
      {{block(H, "1", {}, {}, 1), block(H, "2", {}, {}, 2), block(H, "3", {}, {}, 3),
        block(Q, "q")},
       "<h1>1</h1><h2>2</h2><h3>3</h3><blockquote>q</blockquote>"},
      // Innermost first: bold, italic, underline, link.
      {{block(P, "x", {true, true, true}, "https://x.org")},
       "<p><a href=\"https://x.org\"><u><i><b>x</b></i></u></a></p>"},
      {{joined(block(P, "a", {true}), block(P, "b<", {true, true}))},
       "<p><b>a</b><i><b>b&lt;</b></i></p>"},
      // A target cannot leave its attribute.
      {{block(P, "t", {}, "https://x.org/?q=\"><script>&a")},
       "<p><a href=\"https://x.org/?q=&quot;&gt;&lt;script&gt;&amp;a\">t</a></p>"},
      {{block(P, "t", {}, "https://x.org/\n\"a")},
       "<p><a href=\"https://x.org/&quot;a\">t</a></p>"},
      // Script and other targets keep their text, not the link.
      {{block(P, "t", {false, false, true}, "javascript:alert(1)")}, "<p><u>t</u></p>"},
      {{block(P, "t", {}, " \x01vbscript:x")}, "<p>t</p>"},
      // Adjacent links to different targets stay apart.
      {{joined(block(P, "a", {}, "https://a.org"), block(P, "b", {}, "https://b.org"))},
       "<p><a href=\"https://a.org\">a</a><a href=\"https://b.org\">b</a></p>"},
      {{block(P, "a\tb")}, "<p>a\tb</p>"},
  };
  for (const Case& c : cases) {
    // Runs every case of the table with no trace, so a failure is identified by the expected HTML
    // that gtest prints.
    EXPECT_EQ(blocks_to_html(c.blocks), c.html);
  }
}

// Blocks are joined by newlines with no trailing one, so two empty paragraphs give the single
// "\n".
TEST(RichPlainText, PrefixesAndNumbering) {
  struct Case {
    std::vector<RichBlock> blocks;
    std::string text;
  } cases[] = {
      {{block(UL, "a"), block(UL, "b"), block(OL, "c")}, "\u2022 a\n\u2022 b\n1. c"},
      // Any other block restarts the count.
      {{block(OL, "a"), block(OL, "b"), block(P, "p"), block(OL, "c"), block(UL, "d"),
        block(OL, "e")},
       "1. a\n2. b\np\n1. c\n\u2022 d\n1. e"},
      {{block(H, "T", {true}, {}, 1), block(Q, "q"), block(P, "see", {}, "https://x.org")},
       "T\n> q\nsee (https://x.org)"},
      {{block(P, ""), block(P, "")}, "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blocks_to_plain_text(c.blocks), c.text);
  }
}

// The target follows in parentheses straight after the last linked character, before any text that
// comes after it.
TEST(RichPlainText, LinkedTextIsFollowedByItsTarget) {
  struct Case {
    std::vector<RichBlock> blocks;
    std::string text;
  } cases[] = {
      {{joined(joined(block(P, "Read "), block(P, "the plan", {}, "https://x.org/plan")),
               block(P, " today."))},
       "Read the plan (https://x.org/plan) today."},
      // Two links in one block, each after its own text.
      {{joined(block(P, "a", {}, "https://a.org"), block(P, "b", {}, "https://b.org"))},
       "a (https://a.org)b (https://b.org)"},
      // Text that is its own target is not repeated.
      {{block(P, "https://x.org", {}, "https://x.org")}, "https://x.org"},
      {{block(UL, "ann@x.org", {}, "mailto:ann@x.org")}, "\u2022 ann@x.org"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blocks_to_plain_text(c.blocks), c.text);
  }
}

// Only "> " with its space makes a quote, and a bare "> " gives an empty quote. "\r\n" counts as
// one break, a trailing newline adds an empty last block, and control characters other than tab
// are dropped: "a\x01\tb\x7f" keeps "a\tb".
TEST(RichPlainText, LoadingRecognisesOnlyQuotes) {
  struct Case {
    std::string text;
    std::vector<RichBlock> blocks;
  } cases[] = {
      {"", {block(P, "")}},
      {"> quoted\nplain", {block(Q, "quoted"), block(P, "plain")}},
      {"\u2022 item\n1. one\n>no space\n> ",
       {block(P, "\u2022 item"), block(P, "1. one"), block(P, ">no space"), block(Q, "")}},
      {"a\r\nb\n", {block(P, "a"), block(P, "b"), block(P, "")}},
      {"a\x01\tb\x7f", {block(P, "a\tb")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(blocks_from_plain_text(c.text), c.blocks);
  }
}

TEST(RichPlainText, LoadedTextReadsBackTheSameAndTheCaretEndsIt) {
  // Each literal is copied into a std::string, so the empty case is a real empty string rather
  // than a null pointer.
  for (const std::string text :
       {"", "one", "> re: plan\n\nOn Monday, Ann wrote:\n> hi", "\n\n", "caf\u00e9 \U0001F44D"}) {
    RichDocument doc;
    doc.load_plain_text(text);
    EXPECT_EQ(doc.to_plain_text(), text);
    const RichBlock& last = doc.blocks().back();
    // The caret sits after the last char of the last block, so "\n\n" leaves it at 2.0.
    EXPECT_EQ(doc.caret(), (TextPosition{doc.blocks().size() - 1, last.chars.size()}));
    EXPECT_EQ(doc.is_empty(), text.empty());
  }
}

// A heading and bold come back as plain paragraphs. Text typed as "> kept" is an ordinary
// paragraph in the document, but loading its plain text turns it into a quote.
TEST(RichPlainText, AFormattedDocumentLosesOnlyItsFormattingThroughPlainText) {
  RichDocument doc;
  doc.set_focused(true);
  doc.handle_text("Plan");
  doc.set_block(BlockKind::Heading, 1);
  doc.enter();
  doc.toggle_style(Mark::Bold);
  doc.handle_text("bold");
  doc.enter();
  doc.handle_text("> kept");
  const std::string text = doc.to_plain_text();
  EXPECT_EQ(text, "Plan\nbold\n> kept");
  doc.load_plain_text(text);
  EXPECT_EQ(doc.to_html(), "<p>Plan</p><p>bold</p><blockquote>kept</blockquote>");
}
