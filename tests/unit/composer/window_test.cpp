// The composer window driven with input events: placement, moving and
// resizing, the inside layout, typing in the body, shortcuts, the link prompt
// and the accessibility nodes.
#include <gtest/gtest.h>

#include "fake_host.h"
#include "zarn_ui/clipboard.h"

namespace {

using composer_test::FakeHost;
using mail::ComposeField;
using mail::ComposeRegion;
using zarn_ui::Rect;

struct Window {
  testing_support::FakeText text;
  zarn_ui::LayoutContext layout{text};
  Rect available = Rect::xywh(0, 0, 1180, 820);
  FakeHost host;
  mail::Composer composer;

  Window() {
    composer.compose_new();
    relayout();
  }
  void relayout() { composer.layout(available, layout); }
  void send(const zarn_ui::Event& e) {
    zarn_ui::EventContext ctx;
    EXPECT_EQ(composer.handle_event(e, ctx, host), zarn_ui::EventResult::Handled);
    if (ctx.request_layout || composer.needs_layout()) relayout();
  }
  void click(ComposeRegion kind) {
    const Rect r = composer.region(kind).value();
    send(zarn_ui::PointerPress{.pos = r.center()});
    send(zarn_ui::PointerRelease{.pos = r.center()});
  }
  void key(zarn_ui::Key k, std::string text = {}, bool ctrl = false, bool shift = false) {
    zarn_ui::KeyPress press{.key = k, .text = std::move(text)};
    press.mods.ctrl = ctrl;
    press.mods.shift = shift;
    send(press);
  }
  void type(std::string text) { send(zarn_ui::TextEvent{std::move(text)}); }
  void drag(zarn_ui::Point from, zarn_ui::Point to) {
    send(zarn_ui::PointerPress{.pos = from});
    send(zarn_ui::PointerMove{.pos = to});
    send(zarn_ui::PointerRelease{.pos = to});
  }
};

TEST(ComposerWindow, PlacementCentredAndDocked) {
  Window w;
  EXPECT_EQ(w.composer.window(), Rect::xywh(310, 180, 560, 460));
  w.click(ComposeRegion::Dock);
  EXPECT_TRUE(w.composer.docked());
  EXPECT_EQ(w.composer.window(), Rect::xywh(1180 - 16 - 560, 16, 560, 460));
  // A small window: the minimum sizes, never higher than 8 below the top.
  w.available = Rect::xywh(0, 0, 400, 300);
  w.composer.toggle_docked();
  w.relayout();
  EXPECT_EQ(w.composer.window(), Rect::xywh(10, 8, 380, 340));
}

TEST(ComposerWindow, InsideLayoutInOrder) {
  Window w;
  const auto top = [&](ComposeRegion k) { return w.composer.region(k).value().top; };
  EXPECT_FALSE(w.composer.region(ComposeRegion::Cc));
  EXPECT_LT(top(ComposeRegion::TitleBar), top(ComposeRegion::To));
  EXPECT_LT(top(ComposeRegion::To), top(ComposeRegion::Subject));
  EXPECT_LT(top(ComposeRegion::Subject), top(ComposeRegion::Bold));
  EXPECT_LT(top(ComposeRegion::Bold), top(ComposeRegion::Body));
  EXPECT_LT(top(ComposeRegion::Body), top(ComposeRegion::Send));
  // The toolbar: 4 apart, 8 more after "U".
  const Rect b = *w.composer.region(ComposeRegion::Bold), i = *w.composer.region(ComposeRegion::Italic),
             u = *w.composer.region(ComposeRegion::Underline),
             h1 = *w.composer.region(ComposeRegion::Heading1);
  EXPECT_EQ(i.left - b.right, 4);
  EXPECT_EQ(h1.left - u.right, 12);
  // Glyph buttons: 8 from the right edge, 4 apart, at least 28 high.
  const Rect close = *w.composer.region(ComposeRegion::Close),
             dock = *w.composer.region(ComposeRegion::Dock);
  EXPECT_EQ(w.composer.window().right - close.right, 8);
  EXPECT_EQ(close.left - dock.right, 4);
  EXPECT_GE(close.height(), 28);

  w.click(ComposeRegion::CcBcc);
  EXPECT_LT(top(ComposeRegion::To), top(ComposeRegion::Cc));
  EXPECT_LT(top(ComposeRegion::Cc), top(ComposeRegion::Bcc));
  EXPECT_LT(top(ComposeRegion::Bcc), top(ComposeRegion::Subject));
  w.click(ComposeRegion::Format);
  EXPECT_FALSE(w.composer.region(ComposeRegion::Bold));
}

TEST(ComposerWindow, DraggingAndResizingStayInsideTheWindow) {
  Window w;
  const Rect title = *w.composer.region(ComposeRegion::TitleBar);
  const zarn_ui::Point grab{title.left + 40, title.center().y};
  w.drag(grab, {grab.x - 5000, grab.y - 5000});
  EXPECT_EQ(w.composer.window(), Rect::xywh(0, 0, 560, 460));
  w.drag({grab.x - 310, grab.y - 180}, {5000, 5000});
  EXPECT_EQ(w.composer.window(), Rect::xywh(1180 - 560, 820 - 460, 560, 460));

  // From the top-left corner: out to the window's edge, in to the minimum.
  const Rect r = w.composer.window();
  w.drag({r.left + 2, r.top + 2}, {-100, -100});
  EXPECT_EQ(w.composer.window(), (Rect{0, 0, r.right, r.bottom}));
  w.drag({2, 2}, {1100, 800});
  EXPECT_EQ(w.composer.window(), (Rect{r.right - 380, r.bottom - 340, r.right, r.bottom}));
  // The body follows the new size.
  EXPECT_LE(w.composer.region(ComposeRegion::Send)->bottom, r.bottom);
}

TEST(ComposerWindow, TypingSelectionClipboardAndUndoInTheBody) {
  Window w;
  zarn_ui::MemoryClipboard clipboard;
  zarn_ui::install_shared_clipboard(&clipboard);
  w.click(ComposeRegion::Body);
  EXPECT_EQ(w.composer.focused(), ComposeField::Body);
  w.type("Hello");
  w.key(zarn_ui::Key::Enter);
  w.key(zarn_ui::Key::Character, "b", true);
  w.type("world");
  EXPECT_EQ(w.composer.draft_snapshot().html_body, "<p>Hello</p><p><b>world</b></p>");
  w.key(zarn_ui::Key::Character, "a", true);
  w.key(zarn_ui::Key::Character, "x", true);
  EXPECT_EQ(clipboard.text(), "Hello\nworld");
  EXPECT_TRUE(w.composer.rich().is_empty());
  w.key(zarn_ui::Key::Character, "v", true);
  EXPECT_EQ(w.composer.body_text(), "Hello\nworld");
  w.key(zarn_ui::Key::Character, "z", true);
  w.key(zarn_ui::Key::Character, "z", true);
  EXPECT_EQ(w.composer.draft_snapshot().html_body, "<p>Hello</p><p><b>world</b></p>");
  // Input-method composition is not text until committed (the undone cut
  // gave back the selection, which Right clears).
  w.key(zarn_ui::Key::Right);
  w.send(zarn_ui::Preedit{"\u304B", 3});
  EXPECT_EQ(w.composer.body_text(), "Hello\nworld");
  w.type("\u304B");
  EXPECT_EQ(w.composer.body_text(), "Hello\nworld\u304B");
  zarn_ui::install_shared_clipboard(nullptr);
}

TEST(ComposerWindow, ShortcutsAndToolbarMarks) {
  for (const auto& [letter, html] : {std::pair{"b", "<p><b>x</b></p>"},
                                     {"i", "<p><i>x</i></p>"},
                                     {"u", "<p><u>x</u></p>"},
                                     {"B", "<p><b>x</b></p>"}}) {
    Window w;
    w.click(ComposeRegion::Body);
    w.key(zarn_ui::Key::Character, letter, true);
    w.type("x");
    EXPECT_EQ(w.composer.draft_snapshot().html_body, html) << letter;
  }
  Window w;
  w.click(ComposeRegion::Body);
  w.type("Title");
  w.click(ComposeRegion::Heading1);
  w.click(ComposeRegion::Body);
  EXPECT_EQ(w.composer.draft_snapshot().html_body, "<h1>Title</h1>");
  // Plain text has no marks.
  w.click(ComposeRegion::Format);
  w.click(ComposeRegion::Body);
  w.key(zarn_ui::Key::Character, "b", true);
  w.type("!");
  EXPECT_EQ(w.composer.draft_snapshot().body, "Title!");
}

TEST(ComposerWindow, TabMovesThroughTheFieldsAndEscapeCloses) {
  Window w;
  EXPECT_EQ(w.composer.focused(), ComposeField::To);
  w.type("bob@example.org");
  w.key(zarn_ui::Key::Tab);
  w.type("Hi");
  EXPECT_EQ(w.composer.field_text(ComposeField::To), "bob@example.org");
  EXPECT_EQ(w.composer.field_text(ComposeField::Subject), "Hi");
  w.key(zarn_ui::Key::Escape);
  EXPECT_FALSE(w.composer.is_open());
  EXPECT_EQ(w.composer.field_text(ComposeField::Subject), "Hi");  // kept until reopened
}

TEST(ComposerWindow, LinkPrompt) {
  Window w;
  w.click(ComposeRegion::Body);
  w.type("site");
  w.key(zarn_ui::Key::Left, {}, false, true);
  w.key(zarn_ui::Key::Left, {}, false, true);
  w.click(ComposeRegion::Link);
  ASSERT_TRUE(w.composer.prompt_open());
  EXPECT_EQ(w.composer.focused(), ComposeField::None);
  EXPECT_EQ(w.composer.prompt()->selected_text(), "https://");
  w.type("https://example.org/\"x");
  w.key(zarn_ui::Key::Enter);
  EXPECT_FALSE(w.composer.prompt_open());
  EXPECT_EQ(w.composer.focused(), ComposeField::Body);
  EXPECT_EQ(w.composer.draft_snapshot().html_body,
            "<p>si<a href=\"https://example.org/&quot;x\"><u>te</u></a></p>");
  // Cancel and Escape close it without a link.
  w.click(ComposeRegion::Link);
  w.click(ComposeRegion::PromptCancel);
  EXPECT_FALSE(w.composer.prompt_open());
  w.click(ComposeRegion::Link);
  w.key(zarn_ui::Key::Escape);
  EXPECT_FALSE(w.composer.prompt_open());
  EXPECT_TRUE(w.composer.is_open());
}

TEST(ComposerWindow, AccessibilityNodesAndSemanticActions) {
  Window w;
  using zarn_ui::SemanticAction;
  const zarn_ui::AccessNode tree = w.composer.accessibility();
  EXPECT_EQ(tree.name, "Compose email");
  EXPECT_EQ(tree.description, "Email composer");
  ASSERT_TRUE(tree.find("mail.compose:bold"));
  EXPECT_EQ(tree.find("mail.compose:body")->name, "Message");
  EXPECT_FALSE(tree.find("mail.compose:cc"));

  EXPECT_TRUE(w.composer.perform_semantic_action("mail.compose:subject", SemanticAction::SetValue,
                                                 "Plan", w.host));
  EXPECT_TRUE(w.composer.perform_semantic_action("mail.compose:body", SemanticAction::SetValue,
                                                 "> quoted\nline", w.host));
  EXPECT_TRUE(
      w.composer.perform_semantic_action("mail.compose:cc", SemanticAction::Focus, "", w.host));
  EXPECT_EQ(w.composer.focused(), ComposeField::Cc);
  EXPECT_TRUE(w.composer.accessibility().find("mail.compose:cc")->focused);
  EXPECT_EQ(w.composer.accessibility().find("mail.compose:subject")->value, "Plan");
  EXPECT_EQ(w.composer.body_text(), "> quoted\nline");
  EXPECT_FALSE(w.composer.perform_semantic_action("mail.compose:nothing", SemanticAction::Activate,
                                                  "", w.host));
  EXPECT_FALSE(w.composer.perform_semantic_action("mail.compose:send", SemanticAction::SetValue, "",
                                                  w.host));
  EXPECT_TRUE(w.composer.perform_semantic_action("mail.compose:format", SemanticAction::Activate,
                                                 "", w.host));
  EXPECT_FALSE(w.composer.accessibility().find("mail.compose:bold"));
  EXPECT_FALSE(w.composer.perform_semantic_action("mail.compose:bold", SemanticAction::Activate, "",
                                                  w.host));
  EXPECT_TRUE(w.composer.perform_semantic_action("mail.compose:save", SemanticAction::Activate, "",
                                                 w.host));
  EXPECT_EQ(w.host.status(), "Draft saved to Drafts.");
  EXPECT_FALSE(w.composer.is_open());
  EXPECT_FALSE(
      w.composer.perform_semantic_action("mail.compose:to", SemanticAction::Focus, "", w.host));
}

}  // namespace
