// Pointer and keyboard through the frame loop: swipes, the context menu,
// search, drafts, bulk selection and scrolling.

#include <gtest/gtest.h>

#include <cmath>

#include "pane_window.h"

using namespace pane_test;
using mail::FolderRole;
using mail::PaneMode;
using mail::RegionKind;
using shell_test::message;

namespace {

// Builds options for a window without the web engine, holding n inbox messages in1 up to inN with
// times 100, 200 and so on, so in1 is the oldest.
shell_test::Options inbox(int n = 3) {
  shell_test::Options o;
  o.engine = false;
  for (int i = 1; i <= n; ++i)
    o.messages.push_back(message("in" + std::to_string(i) + "@x", 100 * i));
  return o;
}

}  // namespace

TEST(PaneSwipe, PressMoveReleaseOpensArchivesOrDoesNothingByDistance) {
  struct Case {
    float dx;
    FolderRole folder;
    bool swiping;
  };
  // The horizontal drag after a press on the first row decides the outcome. A drag of 5 stays
  // below the swipe threshold. A drag of 50 either way swipes but springs back on release. A drag
  // of -80 archives and +80 moves the message to Trash.
  for (const Case c : {Case{5, FolderRole::Inbox, false}, Case{-80, FolderRole::Archive, true},
                       Case{50, FolderRole::Inbox, true}, Case{-50, FolderRole::Inbox, true},
                       Case{80, FolderRole::Trash, true}}) {
    SCOPED_TRACE(c.dx);
    Window w(inbox());
    const auto target = id("in1@x");
    const Point p = w.centre(PaneMode::List, RegionKind::MessageRow, target);
    // The press alone already selects the row, marks it read and asks the shell to show the
    // reader, whatever the drag does next.
    w.press(p);
    EXPECT_EQ(w.view().selected, target) << "a press opens the row";
    EXPECT_TRUE(w.view().document.get(target)->read);
    EXPECT_NE(w.intent<mail::ShellIntent::ShowReader>(), nullptr);
    // Only x changes, so the move is a pure horizontal drag.
    w.move({p.x + c.dx, p.y});
    EXPECT_EQ(w.list().swiping(), c.swiping);
    if (c.swiping) {
      // A frame draws the revealed strip. Its label follows the direction: a left drag shows
      // Archive, a right drag shows Delete.
      w.frame();
      EXPECT_TRUE(w.drew(c.dx < 0 ? "Archive" : "Delete")) << "the strip shows its action";
    }
    // Release always ends the swipe, and the message's folder shows whether the swipe acted.
    w.release({p.x + c.dx, p.y});
    EXPECT_FALSE(w.list().swiping());
    EXPECT_EQ(w.view().document.get(target)->folder, c.folder);
  }
}

TEST(PaneInput, SecondaryPressQueuesTheMenuWithoutChangingTheSelection) {
  Window w(inbox());
  ASSERT_EQ(w.view().selected, std::nullopt);
  // in3 is selected first, so the test can see the right-button press leave the selection alone.
  w.h.edit()->selected = id("in3@x");
  w.frame();
  const Point p = w.centre(PaneMode::List, RegionKind::MessageRow, id("in1@x"));
  // The right button queues a ContextMenu intent with the row's id and the press point. It neither
  // opens in1 nor marks it read.
  w.press(p, zarn_ui::PointerButton::Right);
  const auto* menu = w.intent<mail::ShellIntent::ContextMenu>();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->id, id("in1@x"));
  EXPECT_EQ(menu->x, p.x);
  EXPECT_EQ(menu->y, p.y);
  EXPECT_EQ(w.view().selected, id("in3@x"));
  EXPECT_FALSE(w.view().document.get(id("in1@x"))->read);
}

TEST(PaneSearch, TypingSelectsTheFirstHitUnreadAndClickingItOpensIt) {
  Window w(inbox());
  w.click(w.centre(PaneMode::List, RegionKind::SearchField));
  EXPECT_TRUE(w.view().search_focused);
  // Typing filters as it goes and selects the first hit without marking it read. A letter that is
  // also a shortcut is typed rather than acted on, and a query with no hits clears the selection.
  w.type("in2");
  EXPECT_EQ(w.view().query, "in2");
  EXPECT_EQ(w.view().selected, id("in2@x"));
  EXPECT_FALSE(w.view().document.get(id("in2@x"))->read) << "typing never marks read";
  w.type("r");
  EXPECT_EQ(w.view().query, "in2r") << "a shortcut letter types itself";
  EXPECT_EQ(w.view().selected, std::nullopt);
  w.frame();
  EXPECT_TRUE(w.drew_start("No matching messages"));

  // Backspace brings the query back to "in2", and the frame lays out that row again. Clicking it
  // marks it read and also clears the query, and the next frame empties the field to match.
  w.key(zarn_ui::Key::Backspace);
  w.frame();
  w.click(w.centre(PaneMode::List, RegionKind::MessageRow, id("in2@x")));
  EXPECT_TRUE(w.view().document.get(id("in2@x"))->read);
  EXPECT_EQ(w.view().query, "");
  w.frame();
  EXPECT_EQ(w.list().search_field()->text(), "") << "the field follows the query";
}

TEST(PaneSearch, QueryWithoutHitsShowsTheEmptyStateAndClearingRestoresTheRows) {
  shell_test::Options o;
  o.engine = false;
  for (const char* m : {"in1@mail", "in2@mail"}) {
    o.messages.push_back(message(m, 100));
    // Both messages share one sender, so the query "x" finds neither and the empty state shows.
    o.messages.back().from.email = "grace@mail.org";
  }
  Window w(o);
  // The query is set straight in the view, not typed. The next frame copies it into the search
  // field.
  w.h.edit()->query = "x";
  w.frame();
  EXPECT_EQ(w.list().search_field()->text(), "x");
  EXPECT_TRUE(w.drew_start("No matching messages"));
  // The clear button empties the query and drops search focus. The following frame empties the
  // field and brings the rows back.
  w.click(w.centre(PaneMode::List, RegionKind::ClearSearch));
  EXPECT_EQ(w.view().query, "");
  EXPECT_FALSE(w.view().search_focused);
  w.frame();
  EXPECT_EQ(w.list().search_field()->text(), "");
  EXPECT_FALSE(w.drew_start("No matching messages"));
  EXPECT_TRUE(w.drew("Subject in2@mail"));
}

TEST(PaneSearch, FocusRequestFromTheShellFocusesTheField) {
  Window w(inbox());
  // "/" pressed outside the field is a request to the shell. The following frame gives keyboard
  // focus to the list pane and marks search focused, after which typed letters go to the query
  // until Escape.
  w.type("/");
  w.frame();
  EXPECT_TRUE(w.view().search_focused);
  EXPECT_EQ(w.loop.focused(), &w.list());
  w.type("in3");
  EXPECT_EQ(w.view().query, "in3");
  w.key(zarn_ui::Key::Escape);
  EXPECT_FALSE(w.view().search_focused);
}

TEST(PaneInput, ADraftRowQueuesEditDraftInsteadOfOpening) {
  shell_test::Options o = inbox(1);
  o.messages.push_back(message("draft@x", 500, FolderRole::Drafts));
  Window w(o);
  // In the Drafts folder, a row click queues EditDraft for the shell instead of showing the
  // reader, and the draft stays unread.
  w.h.edit()->folder = FolderRole::Drafts;
  w.frame();
  w.click(w.centre(PaneMode::List, RegionKind::MessageRow, id("draft@x")));
  const auto* edit = w.intent<mail::ShellIntent::EditDraft>();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->id, id("draft@x"));
  EXPECT_EQ(w.intent<mail::ShellIntent::ShowReader>(), nullptr);
  EXPECT_FALSE(w.view().document.get(id("draft@x"))->read);
}

TEST(PaneBulk, TheThirdRowPurgesOnlyAnAllTrashSelection) {
  shell_test::Options o = inbox(1);
  for (const char* t : {"t1@x", "t2@x", "t3@x"})
    o.messages.push_back(message(t, 50, FolderRole::Trash));
  struct Case {
    std::vector<std::string> marked;
    const char* label;
  };
  // The third bulk button's region carries index 1 or 2 depending on the marks, and bulk_label
  // turns that index into the drawn label. Marks entirely in Trash offer a permanent delete. A mix
  // with an inbox message, or no marks at all, moves to Trash.
  for (const Case& c :
       {Case{{"t1@x", "t2@x", "t3@x"}, "Delete permanently"},
        Case{{"t1@x", "t2@x", "t3@x", "in1@x"}, "Move to Trash"}, Case{{}, "Move to Trash"}}) {
    // A new window for each case, so marks from a previous case never remain.
    Window w(o);
    {
      auto v = w.h.edit();
      v->bulk_mode = true;
      for (const auto& m : c.marked) v->marked.push_back(id(m));
    }
    w.frame();
    EXPECT_TRUE(w.drew(c.label)) << c.label;
    const auto& regions = w.list().regions();
    const auto third = std::find_if(regions.begin(), regions.end(), [](const mail::Region& r) {
      return r.kind == RegionKind::BulkAction && (r.index == 1 || r.index == 2);
    });
    ASSERT_NE(third, regions.end());
    EXPECT_EQ(mail::bulk_label(third->index), c.label);
  }
}

TEST(PaneBulk, ButtonsActOnTheMarksAndSayWhatTheyDid) {
  Window w(inbox());
  // The selection toggle turns on bulk mode. From then on, row clicks mark rows instead of opening
  // them, and the first bulk button archives the marked pair with the same status text as the E
  // key.
  w.click(w.centre(PaneMode::List, RegionKind::SelectionToggle));
  ASSERT_TRUE(w.view().bulk_mode);
  w.frame();
  w.click(w.centre(PaneMode::List, RegionKind::MessageRow, id("in1@x")));
  w.click(w.centre(PaneMode::List, RegionKind::MessageRow, id("in2@x")));
  EXPECT_EQ(w.view().marked.size(), 2u);
  EXPECT_FALSE(w.view().document.get(id("in1@x"))->read) << "a marking press opens nothing";
  w.frame();
  for (const auto& r : w.list().regions()) {
    // Bulk action 0 is the archive button, as the status and the resulting folder confirm.
    if (r.kind == RegionKind::BulkAction && r.index == 0) w.click(r.rect.center());
  }
  EXPECT_EQ(w.view().status, "Archived 2 messages") << "the same words as the key E";
  EXPECT_EQ(w.view().document.get(id("in2@x"))->folder, FolderRole::Archive);
}

TEST(PaneScroll, TheWheelScrollsTheListAndTheKeyboardSelectionStaysInView) {
  // Forty rows are more than the list's height holds. Row placement stops at the bottom edge, so
  // the last laid-out row still starts above it.
  Window w(inbox(40));
  const float bottom = w.list().bounds().bottom;
  auto last_row_top = [&] {
    float top = 0;
    for (const auto& r : w.list().regions()) {
      if (r.kind == RegionKind::MessageRow) top = r.rect.top;
    }
    return top;
  };
  EXPECT_LT(last_row_top(), bottom) << "placement stops at the bottom edge";
  const auto first = w.list().regions();
  EXPECT_EQ(w.list().list_scroll(), 0);

  zarn_ui::Wheel wheel;
  wheel.pos = w.list().bounds().center();
  // Three wheel steps scroll the list by 60. A large upward wheel clamps at 0 and restores the
  // same number of regions as before scrolling.
  wheel.dy = 3;
  w.dispatch(wheel);
  w.frame();
  EXPECT_EQ(w.list().list_scroll(), 60);
  w.dispatch(zarn_ui::Wheel{wheel.pos, 0, -100});
  w.frame();
  EXPECT_EQ(w.list().list_scroll(), 0) << "never above the first row";
  EXPECT_EQ(w.list().regions().size(), first.size());

  w.h.edit()->select_newest();
  // From the newest message, in40, 25 presses of Down reach in15, far below the first screen.
  // After a frame the list has scrolled so that this row's bottom lies inside the bounds.
  for (int i = 0; i < 25; ++i) w.key(zarn_ui::Key::Down);
  w.frame();
  const auto selected = *w.view().selected;
  EXPECT_EQ(selected, id("in15@x"));
  const auto& regions = w.list().regions();
  const auto row = std::find_if(regions.begin(), regions.end(), [&](const mail::Region& r) {
    return r.kind == RegionKind::MessageRow && r.message == selected;
  });
  ASSERT_NE(row, regions.end()) << "the selected row is laid out";
  EXPECT_LE(row->rect.bottom, bottom);
  EXPECT_GT(w.list().list_scroll(), 0);
}

TEST(PaneSidebar, PressesChooseAccountsAndFoldersOrQueueTheirIntents) {
  shell_test::Options o = inbox(1);
  o.accounts.push_back(shell_test::account("bo@example.org", "acct-2"));
  o.messages.push_back(message("arch@x", 50, FolderRole::Archive));
  Window w(o);
  auto& sidebar = w.pane(PaneMode::Sidebar);
  // Returns the centre of the region with this kind and index. Folder rows must also match the
  // role, since index alone does not pick one among them. On a miss the test is marked failed but
  // carries on with a default point.
  auto region = [&](RegionKind kind, std::size_t index, FolderRole role = FolderRole::Inbox) {
    for (const auto& r : sidebar.regions()) {
      if (r.kind == kind && r.index == index && (kind != RegionKind::FolderRow || r.role == role)) {
        return r.rect.center();
      }
    }
    ADD_FAILURE() << "no region";
    return Point{};
  };

  // Intents are checked before the release, after which the shell carries them out.
  const Point archive = region(RegionKind::FolderRow, 0, FolderRole::Archive);
  // Pressing the Archive row switches folder and selects its only message at press time. It also
  // queues CloseDrawer.
  w.press(archive);
  EXPECT_EQ(w.view().folder, FolderRole::Archive);
  EXPECT_EQ(w.view().selected, id("arch@x"));
  EXPECT_NE(w.intent<mail::ShellIntent::CloseDrawer>(), nullptr);
  w.release(archive);
  w.frame();

  const Point settings = region(RegionKind::AccountSettings, 1);
  w.press(settings);
  const auto* setup = w.intent<mail::ShellIntent::OpenSetup>();
  ASSERT_NE(setup, nullptr);
  // The settings control of account 1 opens setup for editing that account, not for adding one.
  EXPECT_TRUE(setup->edit);
  EXPECT_EQ(setup->account, 1u);
  // The intent is cleared before the release, so the shell has nothing to carry out when it acts
  // after the release.
  w.h.edit()->intents.clear();
  w.release(settings);

  const std::size_t before = sidebar.regions().size();
  w.click(region(RegionKind::AccountChevron, 0));
  EXPECT_TRUE(w.view().accounts.entries[0].collapsed);
  w.frame();
  // Collapsing account 0 leaves seven fewer regions in the sidebar.
  EXPECT_EQ(sidebar.regions().size(), before - 7) << "a collapsed account hides its folders";

  // Pressing another account's header makes it active and returns the view to its inbox.
  w.click(region(RegionKind::AccountHeader, 1));
  EXPECT_EQ(w.view().accounts.active, 1u);
  EXPECT_EQ(w.view().folder, FolderRole::Inbox);
}

TEST(PaneInput, RefreshAsksTheShellForItsOneRefresh) {
  Window w(inbox(1));
  // A press alone, with no release, is enough to queue the Refresh intent.
  w.press(w.centre(PaneMode::List, RegionKind::Refresh));
  EXPECT_NE(w.intent<mail::ShellIntent::Refresh>(), nullptr);
}

TEST(PaneReader, ToolbarActsOnTheSelectedMessageAndCardsSaveAttachments) {
  shell_test::Options o = inbox(2);
  o.messages[1].attachments = {{"a.txt", "text/plain", {}, std::nullopt, 10, false}};
  Window w(o);
  w.h.edit()->selected = id("in2@x");
  w.frame();
  auto& reader = w.pane(PaneMode::Reader);
  ASSERT_EQ(reader.attachment_regions().size(), 1u);
  const Point card = reader.attachment_regions()[0].rect.center();
  // Pressing an attachment card queues SaveAttachment with the message id and attachment index 0.
  // The intent is cleared before the release, so nothing is saved.
  w.press(card);
  const auto* save = w.intent<mail::ShellIntent::SaveAttachment>();
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->id, id("in2@x"));
  EXPECT_EQ(save->index, 0u);
  w.h.edit()->intents.clear();
  w.release(card);

  // Star toggles the shown message. Archive moves it and selects in1, the one message left in the
  // inbox.
  w.click(w.centre(PaneMode::Reader, RegionKind::Star));
  EXPECT_TRUE(w.view().document.get(id("in2@x"))->starred);
  w.click(w.centre(PaneMode::Reader, RegionKind::Archive));
  EXPECT_EQ(w.view().document.get(id("in2@x"))->folder, FolderRole::Archive);
  EXPECT_EQ(w.view().selected, id("in1@x"));
}

TEST(PaneScroll, TheReaderScrollsOnlyWhileTheConversationIsCutOff) {
  shell_test::Options o = inbox(1);
  std::string body;
  // A 120-line body overflows the reader while short@x fits, so the same wheel step scrolls only
  // the first.
  for (int i = 0; i < 120; ++i) body += "Line " + std::to_string(i) + "\n";
  o.messages[0].text = body;
  o.messages.push_back(message("short@x", 500));
  Window w(o);
  auto& reader = w.pane(PaneMode::Reader);
  zarn_ui::Wheel down{reader.bounds().center(), 0, 5};
  for (const auto& [message_id, scrolls] : {std::pair{"in1@x", true}, {"short@x", false}}) {
    w.h.edit()->selected = id(message_id);
    w.frame();
    w.dispatch(down);
    w.frame();
    EXPECT_EQ(reader.reader_scroll() > 0, scrolls) << message_id;
  }
  w.h.edit()->selected = id("in1@x");
  w.frame();
  EXPECT_EQ(reader.reader_scroll(), 0) << "another message starts at its top";
  EXPECT_FALSE(w.drew("Line 119"));
  for (int i = 0; i < 40; ++i) w.dispatch(down);
  w.frame();
  EXPECT_TRUE(w.drew("Line 119")) << "the end of a long message comes into view";
}

TEST(PaneScroll, AnotherFolderStartsAtTheTop) {
  shell_test::Options o = inbox(40);
  o.messages.push_back(message("arch@x", 5, FolderRole::Archive));
  Window w(o);
  // Scrolls the 40-message inbox, then switches to Archive. The list scroll returns to 0 and the
  // archived row is drawn.
  w.dispatch(zarn_ui::Wheel{w.list().bounds().center(), 0, 10});
  w.frame();
  ASSERT_GT(w.list().list_scroll(), 0);
  w.h.edit()->select_folder(FolderRole::Archive);
  w.frame();
  EXPECT_EQ(w.list().list_scroll(), 0);
  EXPECT_TRUE(w.drew("Subject arch@x"));
}

TEST(PaneScroll, TheSidebarScrollsToAddAccountWhenTheAccountsOverflow) {
  shell_test::Options o = inbox(1);
  o.accounts.push_back(shell_test::account("bo@example.org", "acct-2"));
  o.accounts.push_back(shell_test::account("cy@example.org", "acct-3"));
  Window w(o);
  auto& sidebar = w.pane(PaneMode::Sidebar);
  // AddAccount is the sidebar's last region.
  auto add = [&] { return sidebar.regions().back(); };
  ASSERT_EQ(add().kind, RegionKind::AddAccount);
  ASSERT_GT(add().rect.bottom, sidebar.bounds().bottom) << "three accounts overflow";
  // Thirty steps of 3 are more than the overflow needs. The scroll stops with AddAccount's bottom
  // inside the sidebar and its top within 60 of the bottom edge, so it cannot run past the end.
  for (int i = 0; i < 30; ++i) w.dispatch(zarn_ui::Wheel{sidebar.bounds().center(), 0, 3});
  w.frame();
  EXPECT_LE(add().rect.bottom, sidebar.bounds().bottom);
  EXPECT_GT(add().rect.top, sidebar.bounds().bottom - 60) << "no further than the end";
  // A press on AddAccount queues OpenSetup to add an account rather than edit one.
  w.press(add().rect.center());
  const auto* setup = w.intent<mail::ShellIntent::OpenSetup>();
  ASSERT_NE(setup, nullptr);
  EXPECT_FALSE(setup->edit);
}

// Tab walks the controls of each pane in reading order with a ring a person
// can see, on into the next pane; Shift-Tab walks back; Enter or Space presses
// the control with the ring; a pointer press hides it again.
TEST(PaneFocus, TabWalksThePanesControlsAndEnterPressesTheOneWithTheRing) {
  shell_test::Options o = inbox(2);
  o.messages.push_back(message("arch@x", 50, FolderRole::Archive));
  Window w(o);
  using zarn_ui::Key;
  auto ring = [&](PaneMode mode) { return w.pane(mode).focus_ring(); };
  auto is = [&](PaneMode mode, RegionKind kind) {
    const auto r = ring(mode);
    return r && r->kind == kind;
  };
  // Presses Tab until the predicate holds, at most 40 times, then reports whether it was reached.
  // A stop that never comes fails the test instead of looping.
  auto tab_until = [&](auto&& reached) {
    for (int i = 0; i < 40 && !reached(); ++i) w.key(Key::Tab);
    return reached();
  };
  // Shift-Tab needs a KeyPress with the shift modifier, so it goes through dispatch() instead of
  // key().
  auto shift_tab = [&] {
    zarn_ui::KeyPress back;
    back.key = Key::Tab;
    back.mods.shift = true;
    w.dispatch(back);
  };
  // Draws a frame and looks for an outline 2 wide whose left and bottom edges lie within 1 of the
  // ring region's rect.
  auto ring_drawn = [&](PaneMode mode) {
    w.frame();
    const auto r = ring(mode);
    if (!r) return false;
    for (const auto& outline : w.painter->outlines) {
      if (outline.width == 2 && std::abs(outline.rect.left - r->rect.left) < 1 &&
          std::abs(outline.rect.bottom - r->rect.bottom) < 1) {
        return true;
      }
    }
    return false;
  };

  EXPECT_FALSE(ring_drawn(PaneMode::Sidebar)) << "no ring before the keyboard moves focus";
  // The first Tab puts the ring on Compose, the sidebar's first stop.
  w.key(Key::Tab);
  EXPECT_TRUE(is(PaneMode::Sidebar, RegionKind::Compose));
  EXPECT_TRUE(ring_drawn(PaneMode::Sidebar));

  ASSERT_TRUE(tab_until([&] {
    const auto r = ring(PaneMode::Sidebar);
    return r && r->kind == RegionKind::FolderRow && r->role == FolderRole::Archive;
  }));
  EXPECT_TRUE(ring_drawn(PaneMode::Sidebar));
  // Enter on the ringed Archive row switches folder just as a press would.
  w.key(Key::Enter);
  EXPECT_EQ(w.view().folder, FolderRole::Archive);
  w.frame();

  // Past the sidebar's last control, the list's first; Shift-Tab goes back.
  ASSERT_TRUE(tab_until([&] { return ring(PaneMode::List).has_value(); }));
  // Only one pane holds a ring at a time.
  EXPECT_FALSE(ring(PaneMode::Sidebar));
  // The list's first stop is recorded rather than assumed, so the Shift-Tab and Tab round trip is
  // checked against whatever kind it is.
  const RegionKind list_first = ring(PaneMode::List)->kind;
  shift_tab();
  EXPECT_TRUE(is(PaneMode::Sidebar, RegionKind::AddAccount)) << "back to the sidebar's last";
  w.key(Key::Tab);
  EXPECT_TRUE(is(PaneMode::List, list_first));
  // The search field is one of the stops and takes the keys while it has the ring.
  ASSERT_TRUE(tab_until([&] { return is(PaneMode::List, RegionKind::SearchField); }));
  // While the search field holds the ring it also has text focus, and moving on to Refresh takes
  // that focus away.
  EXPECT_TRUE(w.list().search_field()->focused());
  ASSERT_TRUE(tab_until([&] { return is(PaneMode::List, RegionKind::Refresh); }));
  EXPECT_FALSE(w.list().search_field()->focused());
  EXPECT_TRUE(ring_drawn(PaneMode::List));
  // Space presses the ringed control just like Enter.
  w.key(Key::Space);
  EXPECT_NE(w.intent<mail::ShellIntent::Refresh>(), nullptr);
  // The Refresh intent is cleared so it does not linger into later checks.
  w.h.edit()->intents.clear();

  // The reader's toolbar: Enter on Archive archives the message shown.
  w.h.edit()->select_folder(FolderRole::Inbox);
  // A selected message gives the reader a toolbar for Tab to reach.
  w.h.edit()->selected = id("in2@x");
  w.frame();
  ASSERT_TRUE(tab_until([&] { return is(PaneMode::Reader, RegionKind::Archive); }));
  EXPECT_TRUE(ring_drawn(PaneMode::Reader));
  w.key(Key::Enter);
  EXPECT_EQ(w.view().document.get(id("in2@x"))->folder, FolderRole::Archive);

  // A press hides the ring; Enter is the window's again (it opens the selection).
  w.frame();
  // A pointer click hides every ring, and Enter belongs to the window again.
  w.click(w.centre(PaneMode::List, RegionKind::MessageRow, id("in1@x")));
  EXPECT_FALSE(ring(PaneMode::Reader));
  EXPECT_FALSE(ring_drawn(PaneMode::List));
}
