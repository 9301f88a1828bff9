// Mail as a screen reader sees it: the tree of the topmost surface, and the
// semantic actions on its node ids ending in the same operations as keys.

#include <gtest/gtest.h>

#include <functional>

#include "model/document/replicated.h"
#include "shell_harness.h"
#include "ui/panes/pane.h"
#include "ui/shell/mail_app.h"
#include "zarn_ui/format.h"

using namespace shell_test;
using mail::FolderRole;
using zarn_ui::AccessNode;
using zarn_ui::AccessRole;
using zarn_ui::SemanticAction;

namespace {

// Looks up the Uuid that the harness's message() gives a message id. The tests compare it with the
// messages in mailbox(), which rely on the id not changing with the second argument.
mail::Uuid id(const std::string& message_id) {
  return message(message_id, 0).id;
}

// Node ids embed this text form, as in "mail.message:" + text("in3@x").
std::string text(const std::string& message_id) {
  return id(message_id).to_string();
}

// Three Inbox messages at times 100, 200 and 300; in2 replies to in1, so the two form one
// conversation; in3 is the newest and has one 2048-byte attachment. Archive and Drafts hold one
// message each, and Trash holds two.
Options mailbox() {
  Options o;
  o.engine = false;
  auto grace = message("in1@x", 100);
  grace.from.name = "Grace Hopper";
  auto reply = message("in2@x", 200);
  reply.subject = "Re: Subject in1@x";
  reply.in_reply_to = "in1@x";
  auto plain = message("in3@x", 300);
  mail::AttachmentRecord plan;
  plan.filename = "plan.pdf";
  plan.size = 2048;
  plain.attachments.push_back(plan);
  o.messages = {grace,
                reply,
                plain,
                message("arch@x", 250, FolderRole::Archive),
                message("draft@x", 260, FolderRole::Drafts),
                message("trash1@x", 50, FolderRole::Trash),
                message("trash2@x", 60, FolderRole::Trash)};
  return o;
}

// Runs a semantic action the way an assistive tool would, against the harness's replicated
// document and with an empty value; the result says whether the app handled it.
bool act(Harness& h, const std::string& node_id, SemanticAction action = SemanticAction::Activate) {
  zarn_ui::SyncContext ctx;
  ctx.document = &h.replicated;
  return h.app->perform_semantic_action(node_id, action, "", ctx);
}

// Searches direct children only and returns the first with that role, or nullptr if there is none.
const AccessNode* child(const AccessNode& n, AccessRole role) {
  for (const AccessNode& c : n.children) {
    if (c.role == role) return &c;
  }
  return nullptr;
}

// Ids of direct children in tree order; children without an id, such as the count label in bulk
// mode, are skipped.
std::vector<std::string> ids_under(const AccessNode& n) {
  std::vector<std::string> out;
  for (const AccessNode& c : n.children) {
    if (c.id) out.push_back(*c.id);
  }
  return out;
}

// A started shell over the mailbox: one frame, the newest Inbox message selected.
struct Started {
  Harness h{mailbox()};
  Started() {
    h.frame();
    // in3 has the latest time, 300, so it is the selected row and the message in the reader.
    h.edit()->select_newest();
  }
  // Builds a new tree on each call, so a tree taken earlier does not show later changes.
  AccessNode tree() const { return h.app->accessibility(); }
};

}  // namespace

TEST(MailAccess, TheWindowListsFoldersRowsAndTheReader) {
  Started s;
  const AccessNode tree = s.tree();
  EXPECT_EQ(tree.name, "Mail");
  EXPECT_EQ(tree.description, "Current view: folders, message list, and reading pane");

  const AccessNode* folders = child(tree, AccessRole::Group);
  ASSERT_NE(folders, nullptr);
  EXPECT_EQ(folders->name, "Mail folders");
  // Folder ids have the form "mail.folder:<account index>:<role>".
  const AccessNode* inbox = tree.find("mail.folder:0:inbox");
  ASSERT_NE(inbox, nullptr);
  EXPECT_TRUE(inbox->selected);
  // All three Inbox messages start unread.
  EXPECT_EQ(inbox->value, "3 unread");
  EXPECT_FALSE(tree.find("mail.folder:0:archive")->selected);

  const AccessNode* list = child(tree, AccessRole::List);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->name, "Inbox messages");
  // in1 and in2 share one row, shown under the newer in2's id; in3 comes first as the newest.
  EXPECT_EQ(ids_under(*list),
            (std::vector<std::string>{"mail.list:refresh", "mail.bulk:toggle",
                                      "mail.message:" + text("in3@x"),
                                      "mail.message:" + text("in2@x")}))
      << "no bulk buttons outside bulk mode; one row per conversation";
  EXPECT_EQ(list->children[0].name, "Refresh");
  EXPECT_EQ(list->children[1].name, "Select messages for bulk actions");
  const AccessNode* newest = tree.find("mail.message:" + text("in3@x"));
  // Rows are named "sender: subject"; only in1 got the display name, so in3 shows the sender's
  // address.
  EXPECT_EQ(newest->name, "grace@example.org: Subject in3@x");
  EXPECT_EQ(newest->value, "Body of in3@x");
  EXPECT_TRUE(newest->selected);
  // A conversation of one message has no description.
  EXPECT_FALSE(newest->description);
  const AccessNode* thread = tree.find("mail.message:" + text("in2@x"));
  EXPECT_FALSE(thread->selected);
  EXPECT_EQ(thread->description, "2 messages in this conversation");

  const AccessNode& reader = tree.children.back();
  EXPECT_EQ(reader.name, "Reading: Subject in3@x");
  EXPECT_EQ(reader.description,
            "Current message from grace@example.org; 1 message in this conversation");
  const std::string r = "mail.reader:" + text("in3@x") + ":";
  // Reader action ids are "mail.reader:<uuid>:<action>", and attachment actions end in the
  // attachment's index.
  EXPECT_EQ(ids_under(reader),
            (std::vector<std::string>{r + "reply", r + "archive", r + "delete", r + "star",
                                      r + "read", r + "save-attachment:0",
                                      r + "open-attachment:0"}));
  EXPECT_EQ(reader.children[3].name, "Star");
  EXPECT_EQ(reader.children[4].name, "Mark read");
  // The size text comes from the same bytes formatter, so the test does not fix its wording.
  EXPECT_EQ(reader.children[5].name,
            "Save attachment plan.pdf (" + zarn_ui::format::bytes(2048) + ")");
  EXPECT_EQ(reader.children[5].description, "Download this attachment before saving it");
  EXPECT_EQ(reader.children[6].name, "Open attachment plan.pdf");
}

TEST(MailAccess, ListNamesFollowTheFolderAndTheSearch) {
  struct Case {
    FolderRole folder;
    std::string query;
    std::string list_name;
    // Index 2 in the list, after the Refresh and bulk toggle nodes; an empty list puts a
    // placeholder row there.
    std::string first_child;  // after the toggle
  };
  const std::vector<Case> cases{
      {FolderRole::Drafts, "", "Drafts messages", "Draft: Subject draft@x"},
      {FolderRole::Inbox, "Hopper", "Search results in Inbox", "Grace Hopper: Subject in1@x"},
      {FolderRole::Junk, "", "Junk messages", "No messages in Junk"},
      {FolderRole::Inbox, "nothing like it", "Search results in Inbox", "No matching messages"},
  };
  for (const Case& c : cases) {
    Started s;
    {
      auto v = s.h.edit();
      v->select_folder(c.folder);
      v->query = c.query;
    }
    const AccessNode tree = s.tree();
    const AccessNode* list = child(tree, AccessRole::List);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->name, c.list_name);
    ASSERT_GE(list->children.size(), 3u);
    EXPECT_EQ(list->children[2].name, c.first_child) << c.list_name;
  }
}

TEST(MailAccess, PreviewAndTheNarrowLayoutShowInTheTree) {
  Started s;
  s.h.edit()->preview_message(id("in3@x"));
  EXPECT_EQ(s.tree().children.back().description,
            "Current message from grace@example.org; 1 message in this conversation; "
            "previewing without changing its read state");

  // At width 600 only one pane is shown; the intent is processed and a frame drawn before the tree
  // is read.
  s.h.width = 600;
  s.h.edit()->push_intent(mail::ShellIntent::ShowList{});
  s.h.app->process_intents();
  s.h.frame();
  AccessNode tree = s.tree();
  EXPECT_EQ(tree.description, "Current view: message list");
  EXPECT_TRUE(child(tree, AccessRole::List));
  // A pane that is not shown leaves no nodes in the tree.
  EXPECT_FALSE(tree.find("mail.reader:" + text("in3@x") + ":reply"));

  s.h.app->shell().snap_sidebar();
  s.h.frame();
  tree = s.tree();
  EXPECT_EQ(tree.description, "Current view: folder drawer");
  const AccessNode* drawer_inbox = tree.find("mail.folder:0:inbox");
  ASSERT_TRUE(drawer_inbox);
  const auto drawer = s.h.view().drawer_rect;
  ASSERT_TRUE(drawer && drawer_inbox->bounds);
  // The folder's bounds lie wholly in the drawer when cutting them to the drawer changes nothing.
  EXPECT_EQ(drawer_inbox->bounds->intersected(*drawer), *drawer_inbox->bounds)
      << "the folders lie in the drawer";
  s.h.app->shell().close_drawer();
  s.h.frame();

  // In the narrow layout, opening a row switches the view to the reading pane.
  ASSERT_TRUE(act(s.h, "mail.message:" + text("in2@x")));
  s.h.frame();
  tree = s.tree();
  EXPECT_EQ(tree.description, "Current view: reading pane");
  EXPECT_FALSE(child(tree, AccessRole::List));
  EXPECT_EQ(tree.children.back().name, "Reading: Re: Subject in1@x");
}

TEST(MailAccess, ActivatingARowOpensItAndMarksItRead) {
  Started s;
  ASSERT_TRUE(act(s.h, "mail.message:" + text("in2@x")));
  EXPECT_EQ(s.h.view().selected, id("in2@x"));
  EXPECT_TRUE(s.h.view().document.get(id("in2@x"))->read);
  EXPECT_EQ(mail::read_of(s.h.replicated, text("in2@x")), true) << "recorded at once";
  EXPECT_EQ(s.tree().children.back().name, "Reading: Re: Subject in1@x");

  // A draft opens in the composer, whose tree then is the window's.
  s.h.edit()->select_folder(FolderRole::Drafts);
  ASSERT_TRUE(act(s.h, "mail.message:" + text("draft@x")));
  EXPECT_TRUE(s.h.app->composer_open());
  EXPECT_EQ(s.h.app->editing_draft(), id("draft@x"));
  EXPECT_FALSE(s.tree().find("mail.message:" + text("draft@x")));
  EXPECT_FALSE(act(s.h, "mail.bulk:toggle")) << "the panes are covered";
}

TEST(MailAccess, ReaderActionsRunTheSameCommandsAsTheKeys) {
  Started s;
  const std::string r = "mail.reader:" + text("in3@x") + ":";
  ASSERT_TRUE(act(s.h, r + "star"));
  EXPECT_TRUE(s.h.view().document.get(id("in3@x"))->starred);
  EXPECT_EQ(mail::starred_of(s.h.replicated, text("in3@x")), true);
  // The star node's name follows the state, so it reads Unstar once starred.
  EXPECT_EQ(s.tree().find(r + "star")->name, "Unstar");
  s.h.type("s");
  // Typing s runs the same toggle, so the key undoes what the node did.
  EXPECT_EQ(mail::starred_of(s.h.replicated, text("in3@x")), false) << "the key undoes it";

  ASSERT_TRUE(act(s.h, r + "read"));
  EXPECT_TRUE(s.h.view().document.get(id("in3@x"))->read);

  // The action counts as handled even though the save fails; the reason goes to the status line.
  ASSERT_TRUE(act(s.h, r + "save-attachment:0"));
  EXPECT_EQ(s.h.view().status,
            "Couldn\u2019t save plan.pdf: attachment content is not downloaded yet");
  // There is no second attachment, so index 1 is not handled.
  EXPECT_FALSE(act(s.h, r + "save-attachment:1"));

  ASSERT_TRUE(act(s.h, r + "archive"));
  EXPECT_EQ(s.h.view().document.get(id("in3@x"))->folder, FolderRole::Archive);
  // Archiving moves the selection to the next row left in the folder, in2.
  EXPECT_EQ(s.h.view().selected, id("in2@x"));
  EXPECT_EQ(mail::folder_of(s.h.replicated, text("in3@x")), FolderRole::Archive);

  // in2 is now selected, so its reader actions exist.
  ASSERT_TRUE(act(s.h, "mail.reader:" + text("in2@x") + ":reply"));
  EXPECT_TRUE(s.h.app->composer_open());
}

TEST(MailAccess, BulkNodesAppearOnlyInBulkModeAndAct) {
  Started s;
  ASSERT_TRUE(act(s.h, "mail.bulk:toggle"));
  EXPECT_TRUE(s.h.view().bulk_mode);
  AccessNode tree = s.tree();
  const AccessNode* list = child(tree, AccessRole::List);
  // In bulk mode the toggle is renamed and index 2 holds a count with no id.
  EXPECT_EQ(list->children[1].name, "Done selecting messages");
  EXPECT_EQ(list->children[2].name, "0 selected");
  EXPECT_FALSE(tree.find("mail.bulk:archive")) << "nothing marked, nothing to act on";

  ASSERT_TRUE(act(s.h, "mail.message:" + text("in2@x")));
  // In bulk mode, activating a row marks it and leaves the selection as it was.
  EXPECT_EQ(s.h.view().marked, std::vector{id("in2@x")}) << "in bulk mode a row is marked";
  tree = s.tree();
  list = child(tree, AccessRole::List);
  EXPECT_EQ(list->children[2].name, "1 selected");
  // The bulk buttons sit between the toggle and the rows once something is marked; the "1
  // selected" node has no id, so it is not listed.
  EXPECT_EQ(
      ids_under(*list),
      (std::vector<std::string>{"mail.list:refresh", "mail.bulk:toggle", "mail.bulk:select-all", "mail.bulk:archive",
                                "mail.bulk:read", "mail.bulk:unread", "mail.bulk:delete",
                                "mail.message:" + text("in3@x"), "mail.message:" + text("in2@x")}));
  EXPECT_FALSE(tree.find("mail.message:" + text("in3@x"))->selected)
      << "in bulk mode selected means marked";
  EXPECT_TRUE(tree.find("mail.message:" + text("in2@x"))->selected);
  // The reader area also shows the count instead of a message.
  EXPECT_EQ(tree.children.back().name, "1 selected");
  EXPECT_FALSE(act(s.h, "mail.reader:" + text("in3@x") + ":star"))
      << "message actions pause while selecting";

  ASSERT_TRUE(act(s.h, "mail.bulk:archive"));
  EXPECT_EQ(s.h.view().document.get(id("in2@x"))->folder, FolderRole::Archive);
  EXPECT_EQ(s.h.view().status, "Archived 1 message");
  EXPECT_TRUE(s.h.view().marked.empty());
  EXPECT_EQ(mail::folder_of(s.h.replicated, text("in2@x")), FolderRole::Archive);

  // An all-Trash selection offers permanent deletion instead of Trash.
  s.h.edit()->select_folder(FolderRole::Trash);
  ASSERT_TRUE(act(s.h, "mail.bulk:select-all"));
  EXPECT_TRUE(s.tree().find("mail.bulk:purge"));
  EXPECT_FALSE(s.tree().find("mail.bulk:delete"));
}

TEST(MailAccess, TheConfirmationIsTheTreeUntilConfirmed) {
  Started s;
  s.h.edit()->select_folder(FolderRole::Trash);
  EXPECT_FALSE(act(s.h, "mail.bulk:select-all")) << "only in bulk mode";
  ASSERT_TRUE(act(s.h, "mail.bulk:toggle"));
  ASSERT_TRUE(act(s.h, "mail.bulk:select-all"));
  ASSERT_TRUE(act(s.h, "mail.bulk:purge"));
  // purge_confirm holds the number of messages waiting for confirmation.
  ASSERT_EQ(s.h.app->purge_confirm(), 2u);

  const AccessNode tree = s.tree();
  // While the dialog is open it is the only child of the window.
  ASSERT_EQ(tree.children.size(), 1u);
  const AccessNode& dialog = tree.children[0];
  EXPECT_EQ(dialog.role, AccessRole::Dialog);
  EXPECT_EQ(dialog.name, "Delete permanently?");
  EXPECT_EQ(dialog.description,
            "2 trashed messages will be removed from this mailbox and cannot be recovered from "
            "the server.");
  // Bounds are checked against the same layout class built from the window size, so tree and
  // drawing agree.
  const mail::PurgeDialogLayout layout(zarn_ui::Rect{0, 0, s.h.width, s.h.height});
  EXPECT_EQ(dialog.bounds, layout.dialog);
  EXPECT_EQ(ids_under(dialog),
            (std::vector<std::string>{"mail.bulk-purge:cancel", "mail.bulk-purge:confirm"}));
  EXPECT_EQ(dialog.children[1].bounds, layout.confirm);
  EXPECT_FALSE(act(s.h, "mail.message:" + text("trash1@x"))) << "the panes are covered";

  // Cancel closes the dialog and deletes nothing; the messages stay marked.
  ASSERT_TRUE(act(s.h, "mail.bulk-purge:cancel"));
  EXPECT_FALSE(s.h.app->purge_confirm());
  EXPECT_FALSE(act(s.h, "mail.bulk-purge:confirm")) << "only while it is open";
  EXPECT_NE(s.h.view().document.get(id("trash1@x")), nullptr);

  // Marks survive the cancel, so purge opens the dialog again for the same two messages.
  ASSERT_TRUE(act(s.h, "mail.bulk:purge"));
  ASSERT_TRUE(act(s.h, "mail.bulk-purge:confirm"));
  EXPECT_EQ(s.h.view().document.get(id("trash1@x")), nullptr);
  EXPECT_EQ(s.h.view().status, "Permanently deleted 2 trashed messages");
  // A purged message is also hidden in the replicated document, not only gone from the view.
  EXPECT_TRUE(mail::is_hidden(s.h.replicated, text("trash2@x")));
}

TEST(MailAccess, TheContextMenuIsTheTreeAndFollowsFocus) {
  Started s;
  // The intent carries the message and the point where the menu opens.
  s.h.edit()->push_intent(mail::ShellIntent::ContextMenu{id("in3@x"), 400, 300});
  s.h.app->process_intents();
  ASSERT_TRUE(s.h.app->context_menu());

  AccessNode tree = s.tree();
  ASSERT_EQ(tree.children.size(), 1u);
  const AccessNode& menu = tree.children[0];
  EXPECT_EQ(menu.role, AccessRole::Menu);
  EXPECT_EQ(menu.name, "Message actions");
  EXPECT_EQ(menu.description,
            "Use Up and Down Arrow to choose an action, Enter to activate, or Escape to close.");
  // The expected panel comes from the same layout with the same menu and window, so tree and
  // drawing agree.
  EXPECT_EQ(menu.bounds, mail::ContextMenuLayout(*s.h.app->context_menu(),
                                                 zarn_ui::Rect{0, 0, s.h.width, s.h.height}, 1)
                             .panel);
  // Menu item ids are "mail.context:<uuid>:<index>".
  const std::string item = "mail.context:" + text("in3@x") + ":";
  ASSERT_EQ(menu.children.size(), 8u) << "an Inbox message is not offered Move to Inbox";
  EXPECT_EQ(menu.children[0].id, item + "0");
  EXPECT_EQ(menu.children[0].name, "Reply");
  EXPECT_EQ(menu.children[0].description, "Shortcut: R");
  EXPECT_TRUE(menu.children[0].selected);
  EXPECT_FALSE(menu.children[1].description) << "Reply all has no key of its own";
  EXPECT_EQ(menu.children[6].description, "Shortcut: Delete");

  // Focus moves the highlight without running the item, and the menu stays open.
  ASSERT_TRUE(act(s.h, item + "4", SemanticAction::Focus));
  tree = s.tree();
  EXPECT_FALSE(tree.children[0].children[0].selected);
  EXPECT_TRUE(tree.children[0].children[4].selected);
  EXPECT_EQ(tree.children[0].children[4].name, "Star");
  // The eight items take indices 0 to 7.
  EXPECT_FALSE(act(s.h, item + "8")) << "no ninth item";

  // Activating an item runs it and closes the menu.
  ASSERT_TRUE(act(s.h, item + "4"));
  EXPECT_FALSE(s.h.app->context_menu());
  EXPECT_TRUE(s.h.view().document.get(id("in3@x"))->starred);
  EXPECT_EQ(mail::starred_of(s.h.replicated, text("in3@x")), true);
}

TEST(MailAccess, FoldersAndAccountsFollowTheSidebar) {
  Started s;
  ASSERT_TRUE(act(s.h, "mail.folder:0:archive"));
  EXPECT_EQ(s.h.view().folder, FolderRole::Archive);
  EXPECT_TRUE(s.tree().find("mail.folder:0:archive")->selected);
  // outbox is not a folder role, so the id is refused.
  EXPECT_FALSE(act(s.h, "mail.folder:0:outbox")) << "no such folder role";
  EXPECT_FALSE(act(s.h, "mail.folder:1:inbox")) << "no second account";

  EXPECT_EQ(s.tree().find("mail.account:0")->expanded, true);
  // Expand on an expanded account is refused, as is Collapse on a collapsed one.
  EXPECT_FALSE(act(s.h, "mail.account:0", SemanticAction::Expand)) << "already expanded";
  ASSERT_TRUE(act(s.h, "mail.account:0", SemanticAction::Collapse));
  EXPECT_EQ(s.tree().find("mail.account:0")->expanded, false);
  EXPECT_FALSE(s.tree().find("mail.folder:0:inbox"));
  EXPECT_FALSE(act(s.h, "mail.folder:0:inbox")) << "a collapsed account's folders are hidden";
  // Activating the header opens the account's Inbox but does not expand it; the Expand below is
  // accepted because it is still collapsed.
  ASSERT_TRUE(act(s.h, "mail.account:0"));
  EXPECT_EQ(s.h.view().folder, FolderRole::Inbox);
  ASSERT_TRUE(act(s.h, "mail.account:0", SemanticAction::Expand));
  EXPECT_TRUE(s.tree().find("mail.folder:0:inbox"));
}

TEST(MailAccess, NodesLieWhereThePanesShowThem) {
  Started s;
  auto& shell = s.h.app->shell();
  const auto* sidebar = dynamic_cast<const mail::Pane*>(shell.sidebar());
  const auto* list = dynamic_cast<const mail::Pane*>(shell.list());
  const auto* reader = dynamic_cast<const mail::Pane*>(shell.detail());
  ASSERT_TRUE(sidebar && list && reader);
  const std::string r = "mail.reader:" + text("in3@x") + ":";
  struct Case {
    std::string node;
    const mail::Pane* pane;
    // What a hit test at the centre of the node's bounds finds in the pane's regions.
    mail::RegionKind under_centre;  // what a click at the node's centre hits
  };
  const std::vector<Case> cases{
      {"mail.account:0", sidebar, mail::RegionKind::AccountHeader},
      {"mail.folder:0:inbox", sidebar, mail::RegionKind::FolderRow},
      {"mail.folder:0:trash", sidebar, mail::RegionKind::FolderRow},
      {"mail.bulk:toggle", list, mail::RegionKind::SelectionToggle},
      {"mail.message:" + text("in3@x"), list, mail::RegionKind::MessageRow},
      {"mail.message:" + text("in2@x"), list, mail::RegionKind::MessageRow},
      {r + "reply", reader, mail::RegionKind::Reply},
      {r + "read", reader, mail::RegionKind::MarkUnread},
  };
  const AccessNode tree = s.tree();
  for (const Case& c : cases) {
    const AccessNode* n = tree.find(c.node);
    ASSERT_NE(n, nullptr) << c.node;
    ASSERT_TRUE(n->bounds) << c.node;
    const zarn_ui::Rect b = *n->bounds, pane = c.pane->bounds();
    EXPECT_FALSE(b.empty()) << c.node;
    // Edges may touch the pane's edges but not cross them.
    EXPECT_TRUE(b.left >= pane.left && b.top >= pane.top && b.right <= pane.right &&
                b.bottom <= pane.bottom)
        << c.node;
    const mail::Region* hit = mail::region_at(c.pane->current_regions(), b.center());
    ASSERT_NE(hit, nullptr) << c.node;
    EXPECT_EQ(hit->kind, c.under_centre) << c.node;
  }
  // Each row is its own message's, one above the other, newest first.
  const auto& rows = list->current_regions();
  // Hit-tests the list's regions at a row node's centre, to check that the region found belongs to
  // that row's message.
  const auto row_of = [&](const std::string& message_id) {
    return mail::region_at(rows, tree.find("mail.message:" + text(message_id))->bounds->center());
  };
  EXPECT_EQ(row_of("in3@x")->message, id("in3@x"));
  EXPECT_EQ(row_of("in2@x")->message, id("in2@x"));
  EXPECT_EQ(tree.children.back().bounds, reader->bounds()) << "the reader group is its pane";
  EXPECT_EQ(child(tree, AccessRole::List)->bounds, list->bounds());

  // Collapsing the account moves the folders out of the tree, and nothing
  // below its header keeps a stale place.
  ASSERT_TRUE(act(s.h, "mail.account:0", SemanticAction::Collapse));
  const AccessNode collapsed = s.tree();
  // The header keeps the place it had before the collapse.
  EXPECT_EQ(collapsed.find("mail.account:0")->bounds, tree.find("mail.account:0")->bounds);
  EXPECT_FALSE(collapsed.find("mail.folder:0:inbox"));
}

TEST(MailAccess, ActionsOutsideWhatIsShownAreNotHandled) {
  struct Case {
    std::string name;
    std::function<void(Harness&)> prepare;
    std::string node;
    SemanticAction action = SemanticAction::Activate;
  };
  const std::vector<Case> cases{
      {"bulk archive outside bulk mode", [](Harness&) {}, "mail.bulk:archive"},
      {"reply on a message that is not selected", [](Harness&) {},
       "mail.reader:" + text("in1@x") + ":reply"},
      {"a row that is not visible", [](Harness&) {}, "mail.message:" + text("arch@x")},
      {"another message's menu item",
       [](Harness& h) {
         h.edit()->push_intent(mail::ShellIntent::ContextMenu{id("in3@x"), 10, 10});
         h.app->process_intents();
       },
       "mail.context:" + text("in2@x") + ":5"},
      {"an action rows do not take", [](Harness&) {}, "mail.message:" + text("in3@x"),
       SemanticAction::Expand},
      {"an id of nothing", [](Harness&) {}, "mail.nothing:1"},
      {"a malformed index", [](Harness&) {}, "mail.account:-1"},
  };
  // Each case runs on a fresh shell, so one refused action cannot affect the next.
  for (const Case& c : cases) {
    Started s;
    c.prepare(s.h);
    // The document revision changes on any edit, so an unchanged revision shows that the refused
    // action changed nothing.
    const std::uint64_t revision = s.h.view().document.revision();
    const auto selected = s.h.view().selected;
    EXPECT_FALSE(act(s.h, c.node, c.action)) << c.name;
    EXPECT_EQ(s.h.view().document.revision(), revision) << c.name;
    EXPECT_EQ(s.h.view().selected, selected) << c.name;
    EXPECT_FALSE(s.h.view().bulk_mode) << c.name;
  }
}

TEST(MailAccess, WithTheShortcutReferenceOpenTheTreeHoldsOnlyIt) {
  Started s;
  // The status is set first, to show that the reference alone fills the tree.
  s.h.edit()->status = "Archived 1 message";
  s.h.type("?");
  ASSERT_TRUE(s.h.app->shortcuts_open());
  const AccessNode tree = s.tree();
  ASSERT_EQ(tree.children.size(), 1u);
  const AccessNode& dialog = tree.children[0];
  EXPECT_EQ(dialog.name, "Mail keyboard shortcuts");
  EXPECT_EQ(dialog.description,
            "Shortcut reference. Open marks the selected message read; Preview keeps its unread "
            "state.");
  // One child per shortcut row, each naming the action and holding its key as the value.
  ASSERT_EQ(dialog.children.size(), mail::shortcut_rows().size());
  EXPECT_EQ(dialog.children[0].name, "Open selected message (marks it read)");
  EXPECT_EQ(dialog.children[0].value, "Enter");
  // The panes are covered while the reference is open, so row actions are refused.
  EXPECT_FALSE(act(s.h, "mail.message:" + text("in2@x")));
}
