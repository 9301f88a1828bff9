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

// Drives one composer in a 1180 by 820 area through its event handler, laying it out again
// whenever an event asks for that, as a window would.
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
    // Every event sent this way must be handled; a test that expects one to be ignored calls
    // handle_event itself.
    EXPECT_EQ(composer.handle_event(e, ctx, host), zarn_ui::EventResult::Handled);
    if (ctx.request_layout || composer.needs_layout()) relayout();
  }
  void click(ComposeRegion kind) {
    // value() throws if the region is not laid out, e.g. Cc before Cc/Bcc shows it, so clicking a
    // hidden control fails the test.
    const Rect r = composer.region(kind).value();
    send(zarn_ui::PointerPress{.pos = r.center()});
    send(zarn_ui::PointerRelease{.pos = r.center()});
  }
  // A control that closes the window: the release reaches a closed composer,
  // which lets it pass.
  void click_to_close(ComposeRegion kind) {
    const Rect r = composer.region(kind).value();
    send(zarn_ui::PointerPress{.pos = r.center()});
    zarn_ui::EventContext ctx;
    EXPECT_EQ(composer.handle_event(zarn_ui::PointerRelease{.pos = r.center()}, ctx, host),
              composer.is_open() ? zarn_ui::EventResult::Handled : zarn_ui::EventResult::Ignored);
  }
  void key(zarn_ui::Key k, std::string text = {}, bool ctrl = false, bool shift = false) {
    zarn_ui::KeyPress press{.key = k, .text = std::move(text)};
    press.mods.ctrl = ctrl;
    press.mods.shift = shift;
    send(press);
  }
  void type(std::string text) { send(zarn_ui::TextEvent{std::move(text)}); }
  // One move between press and release, so a drag lands straight at its end point.
  void drag(zarn_ui::Point from, zarn_ui::Point to) {
    send(zarn_ui::PointerPress{.pos = from});
    send(zarn_ui::PointerMove{.pos = to});
    send(zarn_ui::PointerRelease{.pos = to});
  }
};

TEST(ComposerWindow, PlacementCentredAndDocked) {
  Window w;
  // Centred: 560 by 460 at ((1180 - 560) / 2, (820 - 460) / 2) = (310, 180).
  EXPECT_EQ(w.composer.window(), Rect::xywh(310, 180, 560, 460));
  w.click(ComposeRegion::Dock);
  EXPECT_TRUE(w.composer.docked());
  // Docked 16 from the right and top edges: left = 1180 - 16 - 560 = 604.
  EXPECT_EQ(w.composer.window(), Rect::xywh(1180 - 16 - 560, 16, 560, 460));
  // A small window: the minimum sizes, never higher than 8 below the top.
  w.available = Rect::xywh(0, 0, 400, 300);
  // Toggling undocks it again before the smaller area is laid out.
  w.composer.toggle_docked();
  w.relayout();
  // Minimum 380 by 340: left = (400 - 380) / 2 = 10, while centring would put the top at (300 -
  // 340) / 2 = -20, so it is held at 8 and the bottom passes the area's.
  EXPECT_EQ(w.composer.window(), Rect::xywh(10, 8, 380, 340));
}

TEST(ComposerWindow, InsideLayoutInOrder) {
  Window w;
  const auto top = [&](ComposeRegion k) { return w.composer.region(k).value().top; };
  // Cc and Bcc have no region until the Cc/Bcc control shows them.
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

  // Showing Cc and Bcc puts both between To and Subject.
  w.click(ComposeRegion::CcBcc);
  EXPECT_LT(top(ComposeRegion::To), top(ComposeRegion::Cc));
  EXPECT_LT(top(ComposeRegion::Cc), top(ComposeRegion::Bcc));
  EXPECT_LT(top(ComposeRegion::Bcc), top(ComposeRegion::Subject));
  w.click(ComposeRegion::Format);
  // Format switches to plain text, which has no toolbar.
  EXPECT_FALSE(w.composer.region(ComposeRegion::Bold));
}

TEST(ComposerWindow, DraggingAndResizingStayInsideTheWindow) {
  Window w;
  const Rect title = *w.composer.region(ComposeRegion::TitleBar);
  // A point on the title bar, away from its left edge.
  const zarn_ui::Point grab{title.left + 40, title.center().y};
  // Dragged far past the top-left, the window stops at (0, 0).
  w.drag(grab, {grab.x - 5000, grab.y - 5000});
  EXPECT_EQ(w.composer.window(), Rect::xywh(0, 0, 560, 460));
  // The window now sits at (0, 0), so the same title point has moved by (-310, -180); dragged far
  // down-right, the window stops at (1180 - 560, 820 - 460) = (620, 360).
  w.drag({grab.x - 310, grab.y - 180}, {5000, 5000});
  EXPECT_EQ(w.composer.window(), Rect::xywh(1180 - 560, 820 - 460, 560, 460));

  // From the top-left corner: out to the window's edge, in to the minimum.
  const Rect r = w.composer.window();
  // A point 2 inside the corner grabs it for resizing: the top-left goes out to (0, 0) while right
  // and bottom stay at 1180 and 820.
  w.drag({r.left + 2, r.top + 2}, {-100, -100});
  EXPECT_EQ(w.composer.window(), (Rect{0, 0, r.right, r.bottom}));
  w.drag({2, 2}, {1100, 800});
  // Dragged far inward it stops at the minimum, 380 by 340, anchored at the bottom-right: (800,
  // 480) to (1180, 820).
  EXPECT_EQ(w.composer.window(), (Rect{r.right - 380, r.bottom - 340, r.right, r.bottom}));
  // The body follows the new size.
  EXPECT_LE(w.composer.region(ComposeRegion::Send)->bottom, r.bottom);
}

TEST(ComposerWindow, TypingSelectionClipboardAndUndoInTheBody) {
  Window w;
  zarn_ui::MemoryClipboard clipboard;
  // Cut and paste go through this in-memory clipboard, installed for all code until it is removed
  // at the end.
  zarn_ui::install_shared_clipboard(&clipboard);
  w.click(ComposeRegion::Body);
  EXPECT_EQ(w.composer.focused(), ComposeField::Body);
  w.type("Hello");
  w.key(zarn_ui::Key::Enter);
  // Ctrl+B turns bold on for what is typed next, so only world is bold.
  w.key(zarn_ui::Key::Character, "b", true);
  w.type("world");
  EXPECT_EQ(w.composer.draft_snapshot().html_body, "<p>Hello</p><p><b>world</b></p>");
  w.key(zarn_ui::Key::Character, "a", true);
  w.key(zarn_ui::Key::Character, "x", true);
  // Ctrl+A then Ctrl+X: the cut text is plain, paragraphs joined by a newline, and the body is
  // left empty.
  EXPECT_EQ(clipboard.text(), "Hello\nworld");
  EXPECT_TRUE(w.composer.rich().is_empty());
  w.key(zarn_ui::Key::Character, "v", true);
  EXPECT_EQ(w.composer.body_text(), "Hello\nworld");
  // Two undos take back the paste and the cut, and the bold comes back with them.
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
  // Removed so later tests do not reach this test's clipboard after it is destroyed.
  zarn_ui::install_shared_clipboard(nullptr);
}

TEST(ComposerWindow, ShortcutsAndToolbarMarks) {
  // An uppercase letter with Ctrl gives the same mark as the lowercase one.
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
  // Heading 1 turns the whole current paragraph into a heading, not just new text.
  w.click(ComposeRegion::Heading1);
  w.click(ComposeRegion::Body);
  EXPECT_EQ(w.composer.draft_snapshot().html_body, "<h1>Title</h1>");
  // Plain text has no marks.
  w.click(ComposeRegion::Format);
  w.click(ComposeRegion::Body);
  w.key(zarn_ui::Key::Character, "b", true);
  w.type("!");
  // Switching to plain text keeps the words and drops the heading; Ctrl+B then adds nothing.
  EXPECT_EQ(w.composer.draft_snapshot().body, "Title!");
}

TEST(ComposerWindow, TabMovesThroughTheFieldsAndEscapeClosesIntoDrafts) {
  Window w;
  // A new composition starts in To; with Cc hidden, Tab goes straight to Subject.
  EXPECT_EQ(w.composer.focused(), ComposeField::To);
  w.type("bob@example.org");
  w.key(zarn_ui::Key::Tab);
  w.type("Hi");
  EXPECT_EQ(w.composer.field_text(ComposeField::To), "bob@example.org");
  EXPECT_EQ(w.composer.field_text(ComposeField::Subject), "Hi");
  w.key(zarn_ui::Key::Escape);
  EXPECT_FALSE(w.composer.is_open());
  EXPECT_EQ(w.composer.field_text(ComposeField::Subject), "Hi");  // kept until reopened
  EXPECT_EQ(w.host.status(), "Draft saved to Drafts.");
  ASSERT_EQ(w.host.stored.size(), 1u);
  EXPECT_EQ(w.host.stored.begin()->second.subject, "Hi");
}

// Esc, the ✕ button and the accessible "close" act alike: what changed since
// the composer opened or was last saved goes to Drafts; nothing else does.
TEST(ComposerWindow, ClosingKeepsAChangedCompositionInDraftsAndDiscardDoesNot) {
  using zarn_ui::SemanticAction;
  // Each way of closing is run through the same three stories below.
  const struct {
    const char* name;
    void (*close)(Window&);
  } ways[] = {
      {"Escape", [](Window& w) { w.key(zarn_ui::Key::Escape); }},
      {"close button", [](Window& w) { w.click_to_close(ComposeRegion::Close); }},
      {"accessible close",
       [](Window& w) {
         EXPECT_TRUE(w.composer.perform_semantic_action("mail.compose:close",
                                                        SemanticAction::Activate, "", w.host));
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    {  // Something typed in the body: saved, as Save draft saves it.
      Window w;
      w.click(ComposeRegion::Body);
      w.type("Wednesday works for me.");
      way.close(w);
      EXPECT_FALSE(w.composer.is_open());
      EXPECT_EQ(w.host.status(), "Draft saved to Drafts.");
      ASSERT_EQ(w.host.stored.size(), 1u);
      const mail::MessageRecord& draft = w.host.stored.begin()->second;
      EXPECT_EQ(draft.folder, mail::FolderRole::Drafts);
      EXPECT_EQ(draft.text, "Wednesday works for me.");
      ASSERT_EQ(w.host.recorded.size(), 1u);
      // The save is also recorded once, as a SaveDraft action.
      EXPECT_TRUE(std::holds_alternative<mail::MailAction::SaveDraft>(w.host.recorded[0].value));

      // Reopened and closed unchanged: it just closes.
      w.composer.open_draft(draft);
      w.relayout();
      way.close(w);
      EXPECT_FALSE(w.composer.is_open());
      EXPECT_EQ(w.host.statuses.size(), 1u);
      EXPECT_EQ(w.host.recorded.size(), 1u);

      // Changed again: saved again over the same Drafts message.
      w.composer.open_draft(draft);
      w.relayout();
      w.click(ComposeRegion::Body);
      w.type("!");
      way.close(w);
      // Still one stored message: the second save reuses the draft's id, which the fake host keys
      // its map by.
      ASSERT_EQ(w.host.stored.size(), 1u);
      EXPECT_EQ(w.host.stored.begin()->second.text, "Wednesday works for me.!");
      EXPECT_EQ(w.host.recorded.size(), 2u);
    }
    {  // Nothing changed, a change of format alone included: no draft.
      Window w;
      w.click(ComposeRegion::Format);
      way.close(w);
      EXPECT_FALSE(w.composer.is_open());
      EXPECT_TRUE(w.host.stored.empty());
      EXPECT_TRUE(w.host.recorded.empty());
      EXPECT_TRUE(w.host.statuses.empty());
    }
    {  // A reply opened and left alone: no draft either.
      Window w;
      mail::MessageRecord m;
      m.from = {"grace@example.org", std::nullopt};
      m.subject = "Plan";
      m.message_id = "plan@example.org";
      m.text = "Room 3.";
      // The reply's prefilled text counts as the starting point, not as a change.
      w.composer.reply(m);
      w.relayout();
      way.close(w);
      EXPECT_FALSE(w.composer.is_open());
      EXPECT_TRUE(w.host.stored.empty());
    }
  }
  // Discard throws the text away, by pointer or accessible action.
  for (const bool accessible : {false, true}) {
    Window w;
    // The To field has focus at first, so this is a change that closing would otherwise save.
    w.type("bob@example.org");
    if (accessible) {
      EXPECT_TRUE(w.composer.perform_semantic_action("mail.compose:discard",
                                                     SemanticAction::Activate, "", w.host));
    } else {
      w.click_to_close(ComposeRegion::Discard);
    }
    EXPECT_FALSE(w.composer.is_open());
    EXPECT_TRUE(w.host.stored.empty());
    // Discard leaves nothing in the host: no stored message, action or status.
    EXPECT_TRUE(w.host.recorded.empty());
    EXPECT_TRUE(w.host.statuses.empty());
  }
}

TEST(ComposerWindow, ClosingWhileItsSendIsInFlightDoesNotSaveTheSentText) {
  Window w;
  w.type("bob@example.org");
  // The fake host queues the send and reports it in flight from then on.
  w.click(ComposeRegion::Send);
  ASSERT_EQ(w.host.sends.size(), 1u);
  w.key(zarn_ui::Key::Escape);
  EXPECT_FALSE(w.composer.is_open());
  // The text already handed to the send is not saved as a draft on close.
  EXPECT_TRUE(w.host.stored.empty());
  // Typed on after Send: that is kept.
  Window v;
  v.type("bob@example.org");
  v.click(ComposeRegion::Send);
  v.click(ComposeRegion::Body);
  // Typing after Send is a change made since, so closing saves it.
  v.type("P.S.");
  v.key(zarn_ui::Key::Escape);
  EXPECT_EQ(v.host.status(), "Draft saved to Drafts.");
  EXPECT_EQ(v.host.stored.size(), 1u);
}

// A reply typed into with key events: the words stand above the quote, and
// Ctrl+End / Ctrl+Home reach the end and the start of the body.
TEST(ComposerWindow, TypingInAReplyLandsAboveTheQuoteAndCtrlHomeEndMove) {
  for (const bool rich : {true, false}) {
    SCOPED_TRACE(rich ? "rich text" : "plain text");
    Window w;
    if (!rich) w.click(ComposeRegion::Format);
    mail::MessageRecord m;
    m.from = {"grace@example.org", "Grace"};
    m.subject = "Plan";
    m.message_id = "plan@example.org";
    m.text = "Room 3.";
    w.composer.reply(m);
    w.relayout();
    // A reply opens with focus in the body and the cursor at its start, above the quote.
    EXPECT_EQ(w.composer.focused(), ComposeField::Body);
    w.type("Wednesday");
    w.key(zarn_ui::Key::Space, " ");
    w.type("works for me.");
    const std::string body = w.composer.body_text();
    EXPECT_TRUE(body.starts_with("Wednesday works for me.\n\nOn ")) << body;
    EXPECT_TRUE(body.ends_with("Grace wrote:\n> Room 3.")) << body;

    // Ctrl+End goes to the end of the whole body, after the quoted line.
    w.key(zarn_ui::Key::End, {}, true);
    w.type(" (quoted)");
    EXPECT_TRUE(w.composer.body_text().ends_with("> Room 3. (quoted)")) << w.composer.body_text();
    w.key(zarn_ui::Key::Home, {}, true);
    w.type("Hi Grace, ");
    EXPECT_TRUE(w.composer.body_text().starts_with("Hi Grace, Wednesday works for me.\n"))
        << w.composer.body_text();
    // Home and End keep to the line; with Shift they select.
    w.key(zarn_ui::Key::End);
    // End goes to the end of the first line only; Shift+Home then selects back to its start.
    w.key(zarn_ui::Key::Home, {}, false, true);
    w.key(zarn_ui::Key::Character, "x", true);  // cut
    // Only the first line is cut, leaving the blank lines and the quote header.
    EXPECT_TRUE(w.composer.body_text().starts_with("\n\nOn ")) << w.composer.body_text();
  }
}

TEST(ComposerWindow, LinkPrompt) {
  Window w;
  w.click(ComposeRegion::Body);
  w.type("site");
  // Two Shift+Left presses select the last two letters, te.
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
  // The link wraps the selection and is drawn underlined, and the quote in the address is written
  // as &quot; inside href.
  EXPECT_EQ(w.composer.draft_snapshot().html_body,
            "<p>si<a href=\"https://example.org/&quot;x\"><u>te</u></a></p>");
  // Cancel and Escape close it without a link.
  w.click(ComposeRegion::Link);
  w.click(ComposeRegion::PromptCancel);
  EXPECT_FALSE(w.composer.prompt_open());
  w.click(ComposeRegion::Link);
  // Escape here closes only the prompt; the composer stays open.
  w.key(zarn_ui::Key::Escape);
  EXPECT_FALSE(w.composer.prompt_open());
  EXPECT_TRUE(w.composer.is_open());
}

TEST(ComposerWindow, AccessibilityNodesAndSemanticActions) {
  Window w;
  using zarn_ui::SemanticAction;
  // The tree is a value, so later checks build it again to see changes.
  const zarn_ui::AccessNode tree = w.composer.accessibility();
  EXPECT_EQ(tree.name, "Compose email");
  EXPECT_EQ(tree.description, "Email composer");
  ASSERT_TRUE(tree.find("mail.compose:bold"));
  EXPECT_EQ(tree.find("mail.compose:body")->name, "Message");
  ASSERT_TRUE(tree.find("mail.compose:close"));
  EXPECT_EQ(tree.find("mail.compose:close")->name, "Close");
  EXPECT_EQ(tree.find("mail.compose:close")->bounds, w.composer.region(ComposeRegion::Close));
  // Hidden Cc has no node.
  EXPECT_FALSE(tree.find("mail.compose:cc"));

  EXPECT_TRUE(w.composer.perform_semantic_action("mail.compose:subject", SemanticAction::SetValue,
                                                 "Plan", w.host));
  EXPECT_TRUE(w.composer.perform_semantic_action("mail.compose:body", SemanticAction::SetValue,
                                                 "> quoted\nline", w.host));
  // Focus on the hidden Cc field is accepted and makes it show, with a node that reports focus.
  EXPECT_TRUE(
      w.composer.perform_semantic_action("mail.compose:cc", SemanticAction::Focus, "", w.host));
  EXPECT_EQ(w.composer.focused(), ComposeField::Cc);
  EXPECT_TRUE(w.composer.accessibility().find("mail.compose:cc")->focused);
  EXPECT_EQ(w.composer.accessibility().find("mail.compose:subject")->value, "Plan");
  EXPECT_EQ(w.composer.body_text(), "> quoted\nline");
  // An unknown id, or an action a control does not take, returns false.
  EXPECT_FALSE(w.composer.perform_semantic_action("mail.compose:nothing", SemanticAction::Activate,
                                                  "", w.host));
  EXPECT_FALSE(w.composer.perform_semantic_action("mail.compose:send", SemanticAction::SetValue, "",
                                                  w.host));
  EXPECT_TRUE(w.composer.perform_semantic_action("mail.compose:format", SemanticAction::Activate,
                                                 "", w.host));
  // In plain text the bold control has no node, and activating it is refused.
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
