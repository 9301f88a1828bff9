// Key sequences on the rich-text document, checked through the HTML they
// leave (which shows blocks, marks and links at once) and the caret.
#include <gtest/gtest.h>

#include "script.h"

using namespace mail;
using wysiwyg_test::played;
using wysiwyg_test::steps_text;

namespace {

struct Case {
  std::vector<std::string> steps;
  std::string html;
  TextPosition caret;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(steps_text(c.steps));
    const RichDocument doc = played(c.steps);
    EXPECT_EQ(doc.to_html(), c.html);
    EXPECT_EQ(doc.caret(), c.caret);
    for (const RichBlock& block : doc.blocks()) EXPECT_TRUE(links_consistent(block));
  }
}

}  // namespace

TEST(RichEditing, EnterAtBlockEdgesAndLeavingALists) {
  check({
      // Twice in a bulleted item: the second Enter leaves the list.
      {{"type:a", "bullet", "enter"}, "<ul><li>a</li><li></li></ul>", {1, 0}},
      {{"type:a", "bullet", "enter", "enter"}, "<ul><li>a</li></ul><p></p>", {1, 0}},
      // At the start of a non-empty item: a paragraph holding all of its text.
      {{"type:ab", "bullet", "left", "left", "enter"}, "<p>ab</p>", {0, 0}},
      {{"type:ab", "numbered", "left", "enter"}, "<ol><li>a</li><li>b</li></ol>", {1, 0}},
      // Headings and quotes do not go on onto the next line.
      {{"type:ab", "h1", "left", "enter"}, "<h1>a</h1><p>b</p>", {1, 0}},
      {{"type:ab", "quote", "enter"}, "<blockquote>ab</blockquote><p></p>", {1, 0}},
      // Enter at the start of a paragraph pushes it down whole.
      {{"type:ab", "left", "left", "enter"}, "<p></p><p>ab</p>", {1, 0}},
      // Enter replaces a selection, then splits where it was.
      {{"type:abcd", "left", "shift+left", "shift+left", "enter"}, "<p>a</p><p>d</p>", {1, 0}},
  });
}

TEST(RichEditing, BackspaceAndDeleteAtBlockEdges) {
  check({
      {{"type:ab", "left", "left", "bs"}, "<p>ab</p>", {0, 0}},  // start of the document
      {{"type:ab", "del"}, "<p>ab</p>", {0, 2}},                 // end of the document
      // The later block joins the earlier one, which keeps its kind.
      {{"type:ab", "enter", "type:cd", "h2", "left", "left", "bs"}, "<p>abcd</p>", {0, 2}},
      {{"type:ab", "enter", "type:cd", "bullet", "left", "left", "left", "del"},
       "<p>abcd</p>",
       {0, 2}},
      {{"type:ab", "bullet", "enter", "type:cd", "left", "left", "bs"},
       "<ul><li>abcd</li></ul>",
       {0, 2}},
      // A letter with its combining mark goes as one.
      {{"type:xe\u0301", "bs"}, "<p>x</p>", {0, 1}},
      {{"type:e\u0301x", "left", "left", "del"}, "<p>x</p>", {0, 0}},
      // A selection across blocks: the first block keeps its kind and takes
      // the rest of the last with its marks and link.
      {{"type:ab", "h1", "enter", "type:cd", "shift+left", "link:https://y.org", "select:0.1-1.1",
        "del"},
       "<h1>a<a href=\"https://y.org\"><u>d</u></a></h1>",
       {0, 1}},
  });
}

TEST(RichEditing, LinksKeepTheirTargetsAcrossSplitsAndJoins) {
  const std::string a = "<a href=\"https://x.org/?a=1\">";
  check({
      // Splitting inside a link: the part after the caret links to the same target.
      {{"type:abcd", "cmd+a", "link:https://x.org/?a=1", "right", "left", "left", "enter"},
       "<p>" + a + "<u>ab</u></a></p><p>" + a + "<u>cd</u></a></p>",
       {1, 0}},
      // Joining them again gives one link.
      {{"type:abcd", "cmd+a", "link:https://x.org/?a=1", "right", "left", "left", "enter", "bs"},
       "<p>" + a + "<u>abcd</u></a></p>",
       {0, 2}},
      // Two targets meeting in one block both survive.
      {{"type:ab", "shift+left", "link:https://b.org", "right", "enter", "type:c", "shift+left",
        "link:https://c.org", "select:1.0-1.0", "bs"},
       "<p>a<a href=\"https://b.org\"><u>b</u></a><a href=\"https://c.org\"><u>c</u></a></p>",
       {0, 2}},
      // Without a selection the address goes in as underlined link text, selected.
      {{"type:see ", "link:  https://x.org  "},
       "<p>see <a href=\"https://x.org\"><u>https://x.org</u></a></p>",
       {0, 17}},
      // A link over two blocks links the selected part of each.
      {{"type:ab", "enter", "type:cd", "select:0.1-1.1", "link:mailto:a@b.org"},
       "<p>a<a href=\"mailto:a@b.org\"><u>b</u></a></p><p><a href=\"mailto:a@b.org\"><u>c</u></a>"
       "d</p>",
       {1, 1}},
      // Addresses that are empty or not web or mail addresses change nothing.
      {{"type:ab", "cmd+a", "link:   "}, "<p>ab</p>", {0, 2}},
      {{"type:ab", "cmd+a", "link:javascript:alert(1)"}, "<p>ab</p>", {0, 2}},
      {{"type:ab", "cmd+a", "link: JaVa\tScRiPt:alert(1)"}, "<p>ab</p>", {0, 2}},
      {{"type:ab", "cmd+a", "link:data:text/html,<b>"}, "<p>ab</p>", {0, 2}},
      {{"type:ab", "cmd+a", "link:example.org"}, "<p>ab</p>", {0, 2}},
  });
}

TEST(RichEditing, MarksOverSelectionsAndPendingMarks) {
  check({
      // Bold over a partly bold selection makes all of it bold; again removes it.
      {{"type:ab", "shift+left", "cmd+b", "cmd+a", "cmd+b"}, "<p><b>ab</b></p>", {0, 2}},
      {{"type:ab", "shift+left", "cmd+b", "cmd+a", "cmd+b", "cmd+b"}, "<p>ab</p>", {0, 2}},
      {{"type:ab", "cmd+a", "cmd+i", "cmd+u"}, "<p><u><i>ab</i></u></p>", {0, 2}},
      // Pending marks apply to what is typed next...
      {{"cmd+b", "type:a", "cmd+b", "type:b"}, "<p><b>a</b>b</p>", {0, 2}},
      // ...and are cleared by Enter and by caret movement.
      {{"cmd+b", "type:a", "enter", "type:b"}, "<p><b>a</b></p><p>b</p>", {1, 1}},
      {{"type:a", "cmd+i", "left", "type:b"}, "<p>ba</p>", {0, 1}},
      // Leaving a list splits nothing, so the marks stay pending.
      {{"type:a", "bullet", "enter", "cmd+b", "enter", "type:x"},
       "<ul><li>a</li></ul><p><b>x</b></p>",
       {1, 1}},
      // A selection holding only a block edge has no characters to style.
      {{"type:a", "enter", "select:0.1-1.0", "cmd+b", "type:x"}, "<p>a<b>x</b></p>", {0, 2}},
  });
}

TEST(RichEditing, BlockButtonsToggleOverTheSelectedBlocks) {
  check({
      {{"type:a", "h1", "h1"}, "<p>a</p>", {0, 1}},
      {{"type:a", "h2", "h1"}, "<h1>a</h1>", {0, 1}},
      {{"type:a", "quote", "quote"}, "<p>a</p>", {0, 1}},
      {{"type:a", "bullet", "numbered"}, "<ol><li>a</li></ol>", {0, 1}},
      // Some of the blocks already in the kind: all of them get it.
      {{"type:a", "enter", "type:b", "bullet", "cmd+a", "bullet"},
       "<ul><li>a</li><li>b</li></ul>",
       {1, 1}},
      {{"type:a", "bullet", "enter", "type:b", "cmd+a", "bullet"}, "<p>a</p><p>b</p>", {1, 1}},
  });
}

TEST(RichEditing, TypedTextPastesAndSelectAll) {
  check({
      {{"type:ab", "space", "type:c"}, "<p>ab c</p>", {0, 4}},
      {{"type:ab", "cmd+a", "type:x"}, "<p>x</p>", {0, 1}},
      // Line breaks in a paste split blocks; other control characters go.
      {{"paste:a\r\nb\x01"
        "c\rd"},
       "<p>a</p><p>bc</p><p>d</p>",
       {2, 1}},
      {{"type:ab", "bullet", "paste:c\nd"}, "<ul><li>abc</li><li>d</li></ul>", {1, 1}},
      {{"paste:\x01\x02"}, "<p></p>", {0, 0}},
  });
}

TEST(RichEditing, StateForTheFormattingControls) {
  RichDocument doc = played({"type:ab", "shift+left", "cmd+b", "cmd+i", "cmd+a"});
  EXPECT_EQ(doc.marks_state(), (Marks{false, false, false}));  // "a" is plain
  doc = played({"type:ab", "cmd+a", "cmd+b", "shift+left", "cmd+u"});
  EXPECT_EQ(doc.marks_state(), (Marks{true, false, true}));  // only "a" selected
  doc = played({"cmd+i"});
  EXPECT_EQ(doc.marks_state(), (Marks{false, true, false}));  // pending
  doc = played({"type:a", "h2", "enter", "type:b", "numbered"});
  EXPECT_EQ(doc.block_state(), (BlockState{BlockKind::Numbered, 0}));
  doc.set_caret({0, 0});
  EXPECT_EQ(doc.block_state(), (BlockState{BlockKind::Heading, 2}));
}

TEST(RichEditing, KeysThatAreNotTheEditorsAndAnUnfocusedEditorAreLeftAlone) {
  using zarn_ui::Key;
  RichDocument doc = played({"type:ab"});
  EXPECT_FALSE(wysiwyg_test::key(doc, Key::Character, false, "k", true));
  EXPECT_FALSE(wysiwyg_test::key(doc, Key::Up));
  EXPECT_FALSE(wysiwyg_test::key(doc, Key::Down));
  EXPECT_FALSE(wysiwyg_test::key(doc, Key::Tab));
  EXPECT_FALSE(wysiwyg_test::key(doc, Key::Space, false, " ", true));
  EXPECT_TRUE(wysiwyg_test::key(doc, Key::Character, false, "B", true));  // letters in any case
  EXPECT_EQ(doc.marks_state(), (Marks{true, false, false}));
  doc.set_focused(false);
  EXPECT_FALSE(wysiwyg_test::key(doc, Key::Backspace));
  EXPECT_FALSE(doc.handle_text("x"));
  EXPECT_EQ(doc.to_plain_text(), "ab");
}

TEST(RichEditing, CaretMovesAcrossBlockEdgesAndSelectsWithShift) {
  RichDocument doc = played({"type:ab", "enter", "type:c", "left", "left"});
  EXPECT_EQ(doc.caret(), (TextPosition{0, 2}));
  wysiwyg_test::play_step(doc, "shift+right");
  wysiwyg_test::play_step(doc, "shift+right");
  EXPECT_EQ(doc.selected_text(), "\nc");
  wysiwyg_test::play_step(doc, "right");  // at the end: stays, selection let go
  EXPECT_FALSE(doc.has_selection());
  EXPECT_EQ(doc.caret(), (TextPosition{1, 1}));
  // Positions outside the document are ignored.
  EXPECT_FALSE(doc.select({0, 0}, {1, 2}));
  EXPECT_FALSE(doc.set_caret({2, 0}));
  EXPECT_EQ(doc.caret(), (TextPosition{1, 1}));
}

TEST(RichEditing, HomeAndEndGoToTheBlocksEdgesAndWithCommandToTheDocuments) {
  // Three blocks "ab", "cd", "ef"; the caret starts in the middle of "cd".
  const std::vector<std::string> start{"type:ab", "enter", "type:cd", "enter", "type:ef",
                                       "left",    "left",  "left",    "left"};
  EXPECT_EQ(played(start).caret(), (TextPosition{1, 1}));
  const struct {
    std::string step;
    TextPosition caret;
    std::string selected;  // empty: no selection
  } cases[] = {
      {"home", {1, 0}, ""},
      {"end", {1, 2}, ""},
      {"shift+home", {1, 0}, "c"},
      {"shift+end", {1, 2}, "d"},
      {"cmd+home", {0, 0}, ""},
      {"cmd+end", {2, 2}, ""},
      {"cmd+shift+home", {0, 0}, "ab\nc"},
      {"cmd+shift+end", {2, 2}, "d\nef"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> steps = start;
    steps.push_back(c.step);
    SCOPED_TRACE(c.step);
    const RichDocument doc = played(steps);
    EXPECT_EQ(doc.caret(), c.caret);
    EXPECT_EQ(doc.has_selection(), !c.selected.empty());
    EXPECT_EQ(doc.selected_text(), c.selected);
  }
  // Typing after Ctrl+Home lands before everything; a selection is let go.
  RichDocument doc = played({"type:ab", "enter", "type:cd", "shift+left", "cmd+home", "type:X"});
  EXPECT_EQ(doc.to_plain_text(), "Xab\ncd");
  EXPECT_EQ(doc.caret(), (TextPosition{0, 1}));
  doc = played({"type:ab", "enter", "type:cd", "cmd+home", "cmd+end", "type:Y"});
  EXPECT_EQ(doc.to_plain_text(), "ab\ncdY");
}

TEST(RichEditing, CompositionIsShownUntilCommittedAndOwnsTheKeys) {
  RichDocument doc = played({"type:ab", "shift+left"});
  doc.set_preedit({"ni", 2});
  EXPECT_EQ(doc.to_plain_text(), "a");  // the composition replaced the selection
  EXPECT_EQ(doc.preedit(), U"ni");
  EXPECT_EQ(doc.preedit_cursor(), 2u);
  EXPECT_TRUE(wysiwyg_test::key(doc, zarn_ui::Key::Backspace));
  EXPECT_EQ(doc.to_plain_text(), "a");
  EXPECT_TRUE(doc.handle_text("\u4f60"));
  EXPECT_TRUE(doc.preedit().empty());
  EXPECT_EQ(doc.to_plain_text(), "a\u4f60");
}
