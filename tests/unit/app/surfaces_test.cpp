// The context menu, the permanent-deletion confirmation and the shortcut
// reference: what they offer, where they sit and how they answer input.

#include "ui/shell/surfaces.h"

#include <gtest/gtest.h>

#include "shell_harness.h"
#include "ui/shell/mail_app.h"

using namespace shell_test;
using mail::FolderRole;
using mail::MessageCommand;
using zarn_ui::Key;
using zarn_ui::PointerButton;
using zarn_ui::PointerPress;
using zarn_ui::Rect;

namespace {

// Four messages with the engine off: two in the Inbox (in1@x takes a trailing true, and the tests
// below expect it to start read) and two in Trash, so the menu can be compared inside and outside
// the Inbox.
Options mailbox() {
  Options o;
  o.engine = false;
  o.messages = {message("in1@x", 100, FolderRole::Inbox, true), message("in2@x", 200),
                message("t1@x", 50, FolderRole::Trash), message("t2@x", 60, FolderRole::Trash)};
  return o;
}

// Rebuilds a throwaway message with the same message-id to get its Uuid; the tests rely on that id
// depending only on the message-id, not on the date or folder.
mail::Uuid id(const std::string& message_id) {
  return message(message_id, 0).id;
}

// The intent only takes effect on the next frame, so the frame runs before the check; the ASSERT
// inside this void helper returns from the helper only, and the calling test carries on.
void open_menu(Harness& h, const std::string& message_id, float x = 790, float y = 206) {
  h.edit()->push_intent(mail::ShellIntent::ContextMenu{id(message_id), x, y});
  h.frame();
  ASSERT_TRUE(h.app->context_menu());
}

}  // namespace

TEST(ContextMenu, OffersMoveToInboxOnlyOutsideTheInbox) {
  Harness h(mailbox());
  open_menu(h, "in1@x");
  // An Inbox message gets eight items and no MoveToInbox.
  const auto& items = h.app->context_menu()->items;
  EXPECT_EQ(std::find(items.begin(), items.end(), MessageCommand::MoveToInbox), items.end());
  EXPECT_EQ(items.size(), 8u);
  EXPECT_EQ(mail::menu_label(MessageCommand::ToggleRead, h.view().document.get(id("in1@x"))),
            "Mark unread");
  // Escape closes the first menu so the next one opens fresh for a Trash message.
  h.key(Key::Escape);
  open_menu(h, "t1@x");
  // The Trash message gets one more item, nine in all, with MoveToInbox at index 7.
  EXPECT_EQ(h.app->context_menu()->items.size(), 9u);
  EXPECT_EQ(h.app->context_menu()->items[7], MessageCommand::MoveToInbox);
}

TEST(ContextMenu, KeysActOnTheMenusMessage) {
  Harness h(mailbox());
  open_menu(h, "in1@x");
  // "u" toggles read on in1@x, which starts read, so it ends unread.
  h.type("u");
  EXPECT_FALSE(h.app->context_menu()) << "activating an item closes the menu";
  EXPECT_FALSE(h.view().document.get(id("in1@x"))->read);
  open_menu(h, "in1@x");
  // "e" archives the menu's message, not the list's selection.
  h.type("e");
  EXPECT_EQ(h.view().document.get(id("in1@x"))->folder, FolderRole::Archive);
  // Focus moves with wrap-around; Enter activates the focused item.
  open_menu(h, "in2@x");
  // Focus starts on the first item, so Up wraps to the last index, size() - 1.
  h.key(Key::Up);
  EXPECT_EQ(h.app->context_menu()->focused, h.app->context_menu()->items.size() - 1);
  // Home goes back to index 0 and four Downs reach index 4, the Star item in this order.
  h.key(Key::Home);
  h.key(Key::Down);
  h.key(Key::Down);
  h.key(Key::Down);
  h.key(Key::Down);  // Star
  h.key(Key::Enter);
  EXPECT_TRUE(h.view().document.get(id("in2@x"))->starred);
  // While open, the menu takes every key: "c" composes nothing.
  open_menu(h, "in2@x");
  h.type("c");
  EXPECT_TRUE(h.app->context_menu());
  // An unset status shows that no command ran from the "c".
  EXPECT_FALSE(h.view().status);
}

TEST(ContextMenu, SitsAtItsAnchorInsideTheWindowAndAnswersThePointer) {
  Harness h(mailbox());
  open_menu(h, "in2@x");
  // Laid out in a 1280 by 800 window at scale 1, with the anchor at (790, 206).
  const mail::ContextMenuLayout at(*h.app->context_menu(), Rect{0, 0, 1280, 800}, 1);
  // The panel is 248 wide and 36 per item plus 54 high: 36 * 8 + 54 = 342, so its bottom edge is
  // at 548.
  EXPECT_EQ(at.panel, (Rect{790, 206, 790 + 248, 206 + 36 * 8 + 54}));
  // The first item is inset 6 on each side (796 and 1038 - 6 = 1032) and starts 48 below the panel
  // top, at 254, for one 36-pixel row.
  EXPECT_EQ(at.items[0], (Rect{796, 254, 1032, 290}));
  // Near the corner it moves left and up to stay 8 inside.
  const mail::ContextMenuLayout corner(
      mail::ContextMenuState{id("in2@x"), {1270, 790}, h.app->context_menu()->items, 0},
      Rect{0, 0, 1280, 800}, 1);
  // From the anchor (1270, 790) the right edge would be 1270 + 248 = 1518, so it is pulled back to
  // 1280 - 8 = 1272, and the bottom to 800 - 8 = 792.
  EXPECT_EQ(corner.panel.right, 1272);
  EXPECT_EQ(corner.panel.bottom, 792);

  // Index 5 is Archive in the Inbox item order, and a left press on it both acts and closes the
  // menu.
  h.send(PointerPress{at.items[5].center(), PointerButton::Left});  // Archive
  EXPECT_FALSE(h.app->context_menu());
  EXPECT_EQ(h.view().document.get(id("in2@x"))->folder, FolderRole::Archive);
  open_menu(h, "in1@x");
  // A right press inside the panel closes the menu without acting.
  h.send(PointerPress{{790 + 10, 206 + 60}, PointerButton::Right});
  EXPECT_FALSE(h.app->context_menu()) << "another button closes it";
  open_menu(h, "in1@x");
  // A left press far outside the panel closes the menu, and in1@x keeps its read state.
  h.send(PointerPress{{100, 100}, PointerButton::Left});
  EXPECT_FALSE(h.app->context_menu());
  EXPECT_TRUE(h.view().document.get(id("in1@x"))->read) << "a press outside acts on nothing";
}

TEST(PurgeDialog, ButtonsSitWhereTheyShouldAndAnswerPresses) {
  const mail::PurgeDialogLayout l(Rect{0, 0, 1280, 800});
  // The dialog is 420 by 206, centred: (1280 - 420) / 2 = 430 and (800 - 206) / 2 = 297.
  EXPECT_EQ(l.dialog, (Rect{430, 297, 850, 503}));
  // Confirm is 142 by 34, set 24 in from the right edge and 18 up from the bottom.
  EXPECT_EQ(l.confirm, (Rect{850 - 24 - 142, 503 - 18 - 34, 850 - 24, 503 - 18}));
  EXPECT_EQ(l.cancel.right, l.confirm.left - 10);
  EXPECT_EQ(l.cancel.width(), 86);

  Harness h(mailbox());
  h.frame();
  // Marks a Trash message; Shift+Delete then opens the confirmation instead of deleting.
  h.edit()->toggle_mark(id("t1@x"));
  h.key(Key::Delete, {.shift = true});
  ASSERT_TRUE(h.app->purge_confirm());
  h.send(PointerPress{l.cancel.center(), PointerButton::Left});
  EXPECT_FALSE(h.app->purge_confirm());
  // Cancel closes the dialog and leaves t1@x in the document.
  EXPECT_NE(h.view().document.get(id("t1@x")), nullptr);
  // Shift+Delete again reopens the dialog for the same mark; Confirm removes the message, and the
  // status counts it in the singular.
  h.key(Key::Delete, {.shift = true});
  h.send(PointerPress{l.confirm.center(), PointerButton::Left});
  EXPECT_EQ(h.view().document.get(id("t1@x")), nullptr);
  EXPECT_EQ(h.view().status, "Permanently deleted 1 trashed message");
}

TEST(ShortcutReference, OpensOnQuestionMarkTakesEveryEventAndScrollsWithinItsRows) {
  Harness h(mailbox());
  // A 560 by 300 window forces the compact layout and leaves rows that overflow the panel.
  h.width = 560;
  h.height = 300;
  h.frame();
  h.type("?");
  ASSERT_TRUE(h.app->shortcuts_open());
  EXPECT_EQ(h.app->child_count(), 0u) << "the panes hear nothing while it is open";
  // Delete goes to the reference, so all four messages remain.
  h.key(Key::Delete);
  EXPECT_EQ(h.view().document.len(), 4u);
  const mail::ShortcutReferenceLayout layout(Rect{0, 0, 560, 300}, 1);
  EXPECT_TRUE(layout.compact);
  ASSERT_GT(layout.overflow(), 0);
  zarn_ui::Wheel wheel;
  wheel.pos = layout.panel.center();
  // A large wheel delta clamps the scroll at the overflow rather than past it.
  wheel.dy = 100;
  h.send(wheel);
  EXPECT_EQ(h.app->shortcuts_scroll(), layout.overflow());
  // One wheel unit back moves 36 pixels up from the clamped end.
  wheel.dy = -1;
  h.send(wheel);
  EXPECT_EQ(h.app->shortcuts_scroll(), layout.overflow() - 36);
  const auto tree = h.app->accessibility();
  ASSERT_NE(tree.children.size(), 0u);
  // While open, the reference is the first node of the accessibility tree.
  EXPECT_EQ(tree.children[0].name, "Mail keyboard shortcuts");
  h.send(PointerPress{layout.close.center(), PointerButton::Left});
  EXPECT_FALSE(h.app->shortcuts_open());
  h.type("?");
  // Closing with the close button and reopening resets the scroll to 0.
  EXPECT_EQ(h.app->shortcuts_scroll(), 0) << "it opens at the top";
  h.key(Key::Escape);
  EXPECT_FALSE(h.app->shortcuts_open());
  // At 1280 by 800 the reference is not compact.
  EXPECT_FALSE(mail::ShortcutReferenceLayout(Rect{0, 0, 1280, 800}, 1).compact);
}
