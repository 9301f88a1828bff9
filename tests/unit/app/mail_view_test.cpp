// The shared view state's operations, the intents they queue and the
// changes they record, through the shell as keys and panes reach them.

#include <gtest/gtest.h>

#include "model/document/replicated.h"
#include "shell_harness.h"
#include "ui/shell/mail_app.h"

using namespace shell_test;
using mail::FolderRole;
using mail::MailAction;
using zarn_ui::Key;

namespace {

// The engine is off, so no request can leave the harness. There are three Inbox messages, with
// in3@x the newest by its second argument, plus one Archive and two Trash messages.
Options mailbox() {
  Options o;
  o.engine = false;
  o.messages = {message("in1@x", 100),
                message("in2@x", 200),
                message("in3@x", 300),
                message("arch@x", 250, FolderRole::Archive),
                message("trash1@x", 50, FolderRole::Trash),
                message("trash2@x", 60, FolderRole::Trash)};
  return o;
}

// Builds a throwaway message only for its id, which depends on the message id and not on the
// second argument.
mail::Uuid id(const std::string& message_id) {
  return message(message_id, 0).id;
}


}  // namespace

TEST(MailView, AFolderChangeClearsTheSearchSelectsTheNewestAndRefreshesIt) {
  Options o = mailbox();
  Harness h(o);
  auto v = h.edit();
  v->query = "in1";
  // Selecting Archive clears the query and selects arch@x, the only message there; the last queued
  // intent is the refresh.
  v->select_folder(FolderRole::Archive);
  EXPECT_EQ(v->folder, FolderRole::Archive);
  EXPECT_EQ(v->query, "");
  EXPECT_EQ(v->selected, id("arch@x"));
  // The shell's one refresh path, which refreshes the folder in view.
  ASSERT_FALSE(v->intents.empty());
  EXPECT_TRUE(std::holds_alternative<mail::ShellIntent::Refresh>(v->intents.back().value));

  v->select_folder(FolderRole::Junk);
  EXPECT_FALSE(v->selected) << "an empty folder selects nothing";
}

TEST(MailView, OpeningMarksReadWhilePreviewKeepsTheReadState) {
  Harness h(mailbox());
  {
    auto v = h.edit();
    ASSERT_TRUE(v->preview_message(id("in2@x")));
    EXPECT_TRUE(v->preview);
    EXPECT_EQ(v->previewed, id("in2@x"));
    EXPECT_FALSE(v->document.get(id("in2@x"))->read);
    // Preview queues no actions, so nothing tells the server the message was read.
    EXPECT_TRUE(v->take_actions().empty());

    ASSERT_TRUE(v->open_message(id("in2@x")));
    EXPECT_FALSE(v->preview);
    EXPECT_TRUE(v->document.get(id("in2@x"))->read);
    EXPECT_FALSE(v->open_message(id("missing@x")));
  }
  h.frame();
  EXPECT_EQ(mail::read_of(h.replicated, id("in2@x").to_string()), true)
      << "the read mark reached the replicated document";
}

TEST(MailView, BrowseMovesOneRowClampedAtTheEnds) {
  Harness h(mailbox());
  auto v = h.edit();
  v->select_newest();
  EXPECT_EQ(v->selected, id("in3@x"));
  // Moving up from the first row is clamped, so the selection stays on in3@x.
  v->browse(-1);
  EXPECT_EQ(v->selected, id("in3@x"));
  v->browse(1);
  v->browse(1);
  // From in3@x, two steps reach in1@x, the last row, and the third step is clamped there.
  v->browse(1);
  EXPECT_EQ(v->selected, id("in1@x"));
  EXPECT_FALSE(v->document.get(id("in1@x"))->read) << "browsing keeps the read state";
}

TEST(MailView, RowsAreKeptUntilTheMailTheFolderOrTheQueryChanges) {
  Harness h(mailbox());
  auto v = h.edit();
  // The rows are cached: asking again returns the same object until something they depend on
  // changes.
  const auto* rows = &v->visible_rows();
  const auto first = *rows;
  EXPECT_EQ(&v->visible_rows(), rows);
  EXPECT_EQ(v->visible_rows(), first);
  v->query = "in2";
  ASSERT_EQ(v->visible_rows().size(), 1u);
  v->query.clear();
  // A read change keeps all three Inbox rows; moving in1@x to Archive then drops the count to two.
  v->document.update_read(id("in1@x"), true);
  EXPECT_EQ(v->visible_rows().size(), 3u);
  v->document.update_folder(id("in1@x"), FolderRole::Archive);
  EXPECT_EQ(v->visible_rows().size(), 2u) << "a change of the mail is seen";
}

TEST(Shell, ShortcutsActOnTheSelectedMessage) {
  Harness h(mailbox());
  h.frame();
  h.edit()->selected = id("in3@x");
  // Each shortcut acts on the selected message: s stars it, e archives it, and Delete moves it to
  // Trash.
  h.type("s");
  EXPECT_TRUE(h.view().document.get(id("in3@x"))->starred);
  h.type("e");
  EXPECT_EQ(h.view().document.get(id("in3@x"))->folder, FolderRole::Archive);
  EXPECT_EQ(h.view().selected, id("in2@x")) << "the newest conversation left is selected";
  h.key(Key::Delete);
  EXPECT_EQ(h.view().document.get(id("in2@x"))->folder, FolderRole::Trash);
  // Already in Trash: Delete removes it for good, without asking.
  h.edit()->select_folder(FolderRole::Trash);
  h.edit()->selected = id("trash1@x");
  h.key(Key::Delete);
  EXPECT_EQ(h.view().document.get(id("trash1@x")), nullptr);
  EXPECT_FALSE(h.app->purge_confirm());
  // The frame writes the local changes into the replicated document: the purge as hidden, plus the
  // folder and star changes made earlier.
  h.frame();
  EXPECT_TRUE(mail::is_hidden(h.replicated, id("trash1@x").to_string()));
  EXPECT_EQ(mail::folder_of(h.replicated, id("in3@x").to_string()), FolderRole::Archive);
  EXPECT_EQ(mail::starred_of(h.replicated, id("in3@x").to_string()), true);
}

TEST(Shell, BulkCommandsCountWhatTheyActOn) {
  Harness h(mailbox());
  h.frame();
  {
    auto v = h.edit();
    v->toggle_mark(id("in3@x"));
  }
  // With one message marked, e acts on the marks, and the status uses the singular.
  h.type("e");
  EXPECT_EQ(h.view().status, "Archived 1 message");
  EXPECT_TRUE(h.view().marked.empty()) << "archiving clears the marks";

  {
    auto v = h.edit();
    v->toggle_mark(id("in1@x"));
    v->toggle_mark(id("in2@x"));
    v->toggle_mark(id("trash1@x"));
  }
  h.type("u");
  EXPECT_EQ(h.view().status, "Marked 3 messages unread");
  EXPECT_EQ(h.view().marked.size(), 3u) << "marking read or unread keeps the marks";
  // Of the three marked messages, trash1@x is already in Trash, so Delete moves only the other
  // two.
  h.key(Key::Delete);
  EXPECT_EQ(h.view().status, "Moved 2 messages to Trash");
}

TEST(Shell, PermanentDeletionAsksFirstAndRefusesMixedSelections) {
  Harness h(mailbox());
  h.frame();
  h.key(Key::Delete, {.shift = true});
  // The mailbox options turn the engine off, so this first Shift+Delete outside bulk mode cannot
  // reach a server.
  EXPECT_TRUE(h.engine == std::nullopt);
  h.type("x");  // bulk mode with nothing marked
  h.key(Key::Delete, {.shift = true});
  EXPECT_EQ(h.view().status, "Select messages before deleting them permanently");
  h.edit()->toggle_mark(id("in1@x"));
  h.edit()->toggle_mark(id("trash1@x"));
  // in1@x is in the Inbox and trash1@x is in Trash, so the mixed selection is refused without a
  // confirmation.
  h.key(Key::Delete, {.shift = true});
  EXPECT_EQ(h.view().status, "Permanent deletion requires an all-Trash selection");
  EXPECT_FALSE(h.app->purge_confirm());

  // Unmarking in1@x and marking trash2@x leaves two Trash messages, so the confirmation counts 2.
  h.edit()->toggle_mark(id("in1@x"));
  h.edit()->toggle_mark(id("trash2@x"));
  h.key(Key::Delete, {.shift = true});
  ASSERT_EQ(h.app->purge_confirm(), 2u);
  h.type("e");  // the confirmation takes every event
  EXPECT_NE(h.view().document.get(id("trash1@x")), nullptr);
  // Enter confirms, and both marked messages are removed from the document.
  h.key(Key::Enter);
  EXPECT_FALSE(h.app->purge_confirm());
  EXPECT_EQ(h.view().status, "Permanently deleted 2 trashed messages");
  EXPECT_EQ(h.view().document.get(id("trash1@x")), nullptr);
  EXPECT_EQ(h.view().document.get(id("trash2@x")), nullptr);
}

TEST(Shell, AConfirmationAfterAMarkedMessageLeftTrashDeletesNothing) {
  Harness h(mailbox());
  h.frame();
  h.edit()->toggle_mark(id("trash1@x"));
  h.edit()->toggle_mark(id("trash2@x"));
  h.key(Key::Delete, {.shift = true});
  ASSERT_TRUE(h.app->purge_confirm());
  // Another device moves one of them back to the Inbox.
  mail::put_folder(h.replicated, id("trash1@x").to_string(), FolderRole::Inbox);
  h.frame();
  // The marks are checked again when Enter arrives. Since trash1@x has left Trash, nothing is
  // deleted, not even trash2@x, which is still there.
  h.key(Key::Enter);
  EXPECT_EQ(h.view().status,
            "Nothing was deleted; the selected messages changed before confirmation");
  EXPECT_NE(h.view().document.get(id("trash2@x")), nullptr);
}

TEST(Shell, TheListShortcutsRespectTheNarrowReaderAndTheSearchField) {
  Harness h(mailbox());
  // At 560 wide the layout is narrow, so opening a message shows the reader in place of the list.
  h.width = 560;
  h.frame();
  h.edit()->select_newest();
  h.key(Key::Enter);  // opens, and the narrow layout shows the reader
  h.frame();
  ASSERT_TRUE(h.view().narrow);
  ASSERT_TRUE(h.view().reader_shown);
  EXPECT_TRUE(h.view().document.get(id("in3@x"))->read);

  h.edit()->selected = id("in2@x");
  // While the reader covers the list, Enter and Ctrl+A are not list shortcuts: in2@x stays unread
  // and nothing is marked.
  EXPECT_EQ(h.key(Key::Enter), zarn_ui::EventResult::Ignored);
  EXPECT_FALSE(h.view().document.get(id("in2@x"))->read);
  h.send(zarn_ui::KeyPress{Key::Character, "a", {.ctrl = true}});
  EXPECT_TRUE(h.view().marked.empty());
  h.type("x");
  EXPECT_TRUE(h.view().bulk_mode) << "x still toggles bulk mode";
  // The second x leaves bulk mode again before the search check.
  h.type("x");

  // With the search field focused, letters go to the field instead of acting as shortcuts.
  h.edit()->search_focused = true;
  EXPECT_EQ(h.type("r"), zarn_ui::EventResult::Ignored) << "typed into the field, no reply";
  EXPECT_FALSE(h.view().status);
}

TEST(Shell, DeletingTheSelectedMessageWithTheNarrowReaderShowingReturnsToTheList) {
  Harness h(mailbox());
  h.width = 560;
  h.frame();
  h.edit()->open_message(id("in3@x"));
  h.frame();
  ASSERT_TRUE(h.view().reader_shown);
  // Deleting the open message in the narrow layout hides the reader, unsnaps the shell and selects
  // in2@x, the next newest.
  h.key(Key::Delete);
  h.frame();
  EXPECT_FALSE(h.view().reader_shown);
  EXPECT_FALSE(h.app->shell().snapped());
  EXPECT_EQ(h.view().selected, id("in2@x"));
}

TEST(Shell, RemovingTheLastAccountShowsFirstRunOnTheNextFrame) {
  Harness h(mailbox());
  h.edit()->open_message(id("in3@x"));
  h.frame();
  EXPECT_FALSE(h.app->first_run_shown());
  // Removing the only account takes effect on the next frame, which swaps the shell for first run.
  mail::remove_account(h.edit()->accounts, 0);
  h.frame();
  EXPECT_TRUE(h.app->first_run_shown());
  EXPECT_EQ(h.app->child_at(0), &h.app->first_run());
}

TEST(Shell, TheNarrowLayoutFollowsTheTextScale) {
  Harness h(mailbox());
  // At scale 1.25 the breakpoint lies between widths 1074 and 1076; back at scale 1.0 the same
  // 1074 is wide, so the breakpoint moves with the text scale.
  h.app->set_text_scale(1.25f);
  h.width = 1076;
  h.frame();
  EXPECT_FALSE(h.view().narrow);
  h.width = 1074;
  h.frame();
  EXPECT_TRUE(h.view().narrow);
  h.app->set_text_scale(1.0f);
  h.frame();
  EXPECT_FALSE(h.view().narrow);
}

TEST(Shell, F5RefreshesTheSelectedFolder) {
  Options o = mailbox();
  o.engine = true;
  Harness h(o);
  h.frame();
  h.engine->take();
  // The folder is set directly, without select_folder, so no refresh intent is queued and the
  // single request comes from F5.
  h.edit()->folder = FolderRole::Archive;
  EXPECT_EQ(h.key(Key::F5), zarn_ui::EventResult::Handled);
  auto sent = h.engine->take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<mail::EngineRequest::Refresh>(sent[0].value).folder, FolderRole::Archive);
  EXPECT_EQ(h.view().status, "Syncing…");
}

TEST(ViewCell, ASecondBorrowWhileOneIsHeldIsRefused) {
  mail::ViewCell cell;
  auto first = cell.borrow();
  // The first borrow is still alive, so the second one throws std::logic_error.
  EXPECT_THROW((void)cell.borrow(), std::logic_error);
}

TEST(MailView, FolderCountsFollowTheMail) {
  Harness h(mailbox());
  auto v = h.edit();
  for (FolderRole role : mail::all_folder_roles) {
    // Counts are indexed by the role's numeric value; index 0 is the Inbox, whose three messages
    // start unread.
    const auto i = static_cast<std::size_t>(role);
    EXPECT_EQ(v->folder_counts().total[i], v->document.count_in_folder(role));
    EXPECT_EQ(v->folder_counts().unread[i], v->document.unread_in_folder(role));
  }
  EXPECT_EQ(v->folder_counts().unread[0], 3u);
  v->document.update_read(id("in1@x"), true);
  EXPECT_EQ(v->folder_counts().unread[0], 2u);
  // Moving in2@x out of the Inbox lowers its total from 3 to 2 and raises Trash from 2 to 3.
  v->document.update_folder(id("in2@x"), FolderRole::Trash);
  EXPECT_EQ(v->folder_counts().total[0], 2u);
  EXPECT_EQ(v->folder_counts().total[static_cast<std::size_t>(FolderRole::Trash)], 3u);
}

TEST(MailView, AfterArchiveOrDeleteTheSelectionMovesToTheNextMessage) {
  Options o;
  o.engine = false;
  o.messages = {message("m1@x", 100), message("m2@x", 200), message("m3@x", 300),
                message("m4@x", 400)};
  Harness h(o);
  h.frame();
  // All steps share one harness, so each step starts from the list the step before left.
  struct Step {
    const char* what;
    std::string selected;  // before the step
    std::string acted_on;
    mail::MessageCommand command;
    std::string selected_after;
  };
  // The list reads m4, m3, m2, m1 (newest first).
  for (const Step& s : {
           Step{"archive in the middle: the one below", "m3@x", "m3@x",
                mail::MessageCommand::Archive, "m2@x"},
           Step{"delete the last: the one above", "m1@x", "m1@x", mail::MessageCommand::Delete,
                "m2@x"},
           Step{"another row leaves: the selection stays", "m2@x", "m4@x",
                mail::MessageCommand::Archive, "m2@x"},
       }) {
    // After the first step the list is m4, m2, m1, and after the second it is m4, m2, so the third
    // step acts on m4 while m2 stays selected.
    SCOPED_TRACE(s.what);
    auto v = h.edit();
    v->selected = id(s.selected);
    v->command(id(s.acted_on), s.command);
    EXPECT_EQ(v->selected, id(s.selected_after));
  }
}

TEST(MailView, OpeningAConversationReadsEveryUnreadMessageOfIt) {
  Options o;
  o.engine = false;
  auto first = message("t1@x", 100);
  first.subject = "Plans";
  auto second = message("t2@x", 200);
  second.subject = "Re: Plans";
  // in_reply_to links the second message to the first, so both form one conversation, while
  // other@x stands apart.
  second.in_reply_to = "t1@x";
  o.messages = {first, second, message("other@x", 150)};
  Harness h(o);
  h.frame();
  auto v = h.edit();
  ASSERT_FALSE(v->document.get(id("t1@x"))->read);
  ASSERT_TRUE(v->open_message(id("t2@x")));
  EXPECT_TRUE(v->document.get(id("t1@x"))->read) << "the earlier message of the conversation";
  EXPECT_TRUE(v->document.get(id("t2@x"))->read);
  EXPECT_FALSE(v->document.get(id("other@x"))->read) << "another conversation";
  // Each goes to the server.
  std::size_t flag_requests = 0;
  for (const auto& i : v->intents) {
    if (const auto* e = std::get_if<mail::ShellIntent::Engine>(&i.value)) {
      if (e->request.kind() == mail::RequestKind::SyncFlags) ++flag_requests;
    }
  }
  // There are two flag requests, one for each message that opening marked read.
  EXPECT_EQ(flag_requests, 2u);
}
