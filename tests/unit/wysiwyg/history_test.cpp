// Undo and redo: each step gives back the blocks, the caret and the selection
// of before; typing on in one block is one step.
#include <gtest/gtest.h>

#include "script.h"

using namespace mail;
using wysiwyg_test::played;
using wysiwyg_test::steps_text;

TEST(RichHistory, UndoGivesBackTheDocumentBeforeEachKindOfEdit) {
  struct Case {
    std::vector<std::string> before;
    std::vector<std::string> edit;
  } cases[] = {
      {{"type:abc", "left"}, {"enter"}},                             // a split
      {{"type:ab", "bullet", "enter"}, {"enter"}},                   // leaving a list
      {{"type:ab", "enter", "type:cd", "select:1.0-1.0"}, {"bs"}},   // a join
      {{"type:ab", "enter", "type:cd", "select:0.2-0.2"}, {"del"}},  // a join forwards
      {{"type:ab", "enter", "type:cd", "select:0.1-1.1"}, {"del"}},  // across blocks
      {{"type:ab", "shift+left", "cmd+b", "cmd+a"}, {"cmd+b"}},      // marks
      {{"type:a", "enter", "type:b", "cmd+a"}, {"h1"}},              // block kinds
      {{"type:abc", "select:0.1-0.2"}, {"link:https://x.org"}},      // a link
      {{"type:see "}, {"link:https://x.org"}},                       // a link's text
      {{"type:ab", "cmd+a"}, {"paste:x\ny\nz"}},                     // a paste over a selection
      {{"type:ab", "cmd+a", "link:https://x.org", "right", "left"}, {"enter"}},  // inside a link
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(steps_text(c.before) + " || " + steps_text(c.edit));
    RichDocument doc = played(c.before);
    const std::vector<RichBlock> before = doc.blocks();
    const TextPosition caret = doc.caret();
    const auto anchor = doc.anchor();
    for (const std::string& step : c.edit) wysiwyg_test::play_step(doc, step);
    const std::vector<RichBlock> after = doc.blocks();
    ASSERT_NE(after, before);
    wysiwyg_test::play_step(doc, "cmd+z");
    EXPECT_EQ(doc.blocks(), before);
    EXPECT_EQ(doc.caret(), caret);
    EXPECT_EQ(doc.anchor(), anchor);
    wysiwyg_test::play_step(doc, "cmd+shift+z");
    EXPECT_EQ(doc.blocks(), after);
  }
}

TEST(RichHistory, TypingOnIsOneStepAndAnotherEditEndsIt) {
  RichDocument doc = played({"type:abc"});
  doc.undo();
  EXPECT_TRUE(doc.is_empty());
  EXPECT_FALSE(doc.can_undo());

  doc = played({"type:ab", "enter", "type:cd", "bs", "bs", "bs"});
  EXPECT_EQ(doc.to_plain_text(), "ab");
  doc.undo();  // the join
  EXPECT_EQ(doc.to_plain_text(), "ab\n");
  doc.undo();  // both characters deleted
  EXPECT_EQ(doc.to_plain_text(), "ab\ncd");
  doc.undo();
  EXPECT_EQ(doc.to_plain_text(), "ab\n");
  doc.undo();
  EXPECT_EQ(doc.to_plain_text(), "ab");

  // Moving the caret ends a run of typing.
  doc = played({"type:ab", "left", "type:x"});
  doc.undo();
  EXPECT_EQ(doc.to_plain_text(), "ab");
}

TEST(RichHistory, ANewEditDropsRedoAndLoadingTextDropsBoth) {
  RichDocument doc = played({"type:ab", "enter", "cmd+z"});
  EXPECT_TRUE(doc.can_redo());
  wysiwyg_test::play_step(doc, "type:c");
  EXPECT_FALSE(doc.can_redo());
  doc.load_plain_text("x");
  EXPECT_FALSE(doc.can_undo());
  doc.undo();
  EXPECT_EQ(doc.to_plain_text(), "x");
}
