// The resources Mail offers the suite, with their actions and rules.
#include "suite/resources/resource_tree.h"

#include <gtest/gtest.h>

#include "model/document/replicated.h"

namespace mail {
namespace {

using zarn_actions::Resource;

MessageRecord message(std::string subject, FolderRole folder = FolderRole::Inbox) {
  MessageRecord m;
  m.id = Uuid::random_v4();
  m.from.email = "ada@example.org";
  m.subject = std::move(subject);
  m.folder = folder;
  m.date = 100;
  return m;
}

AccountList accounts(std::string email) {
  AccountSettings s;
  s.email = std::move(email);
  AccountList list;
  list.entries.push_back(new_account(s));
  return list;
}

// Looks the action up by name and records a failure with EXPECT_NE instead of aborting the test,
// then hands back a static default-constructed spec, so a missing action makes the later checks
// fail rather than dereference null.
const zarn_actions::ActionSpec& action_of(const Resource& r, std::string_view name) {
  const auto* spec = r.action(name);
  EXPECT_NE(spec, nullptr) << r.address << " has no " << name;
  static const zarn_actions::ActionSpec none;
  return spec ? *spec : none;
}

// The bounds are checked from both sides: one id of one character and 256 ids of 128 characters
// bind, while 257 ids, a 129-character id, an empty id and an empty list are each refused. The
// same checks run for all five bulk actions.
TEST(MailResources, BulkActionsTakeOneTo256IdsOfUpTo128Characters) {
  MailDocument doc;
  const AccountList list = accounts("ada@example.org");
  const Resource mailbox = mailbox_resource({doc, list});
  // Builds the argument object with n copies of the same id made of length letters 'a', so only
  // the count and the length vary between calls.
  const auto ids = [](std::size_t n, std::size_t length) {
    return nlohmann::json{{"ids", std::vector<std::string>(n, std::string(length, 'a'))}};
  };
  for (const char* name : {"archive-messages", "move-messages-to-trash", "mark-messages-read",
                           "mark-messages-unread", "purge-trashed-messages"}) {
    const auto& spec = action_of(mailbox, name);
    EXPECT_TRUE(bind_arguments(spec, ids(1, 1)).has_value()) << name;
    EXPECT_TRUE(bind_arguments(spec, ids(256, 128)).has_value()) << name;
    EXPECT_FALSE(bind_arguments(spec, ids(257, 1)).has_value()) << name;
    EXPECT_FALSE(bind_arguments(spec, ids(1, 129)).has_value()) << name;
    EXPECT_FALSE(bind_arguments(spec, ids(1, 0)).has_value()) << name;
    EXPECT_FALSE(bind_arguments(spec, ids(0, 1)).has_value()) << name;
  }
  // The ids reach the action the registry executes.
  const std::string a = Uuid::random_v4().to_string(), b = Uuid::random_v4().to_string();
  // Binding two real ids must put them into the payload, which then decodes as a Move of both ids
  // to the archive folder.
  auto bound = bind_arguments(action_of(mailbox, "archive-messages"), {{"ids", {a, b}}});
  ASSERT_TRUE(bound.has_value());
  EXPECT_EQ(mail_action_from_json(bound->value), (MailAction{MailAction::Move{{a, b}, "archive"}}));
  EXPECT_TRUE(action_of(mailbox, "purge-trashed-messages").is_destructive);
}

TEST(MailResources, MessageActionsFollowFolderStarLabelsAndReadState) {
  // A starred, read inbox message with two labels, set up to check the state-dependent titles and
  // the per-label actions.
  MessageRecord inbox = message("Plans");
  inbox.labels = {"work", "later"};
  inbox.starred = true;
  inbox.read = true;
  // The trashed message has an empty subject, which its resource label replaces with "(no
  // subject)".
  MessageRecord trashed = message("", FolderRole::Trash);

  const Resource a = message_resource(inbox);
  // A starred message gets a star in front of its subject in the label.
  EXPECT_EQ(a.label, "★ Plans");
  EXPECT_EQ(action_of(a, "delete").title, "Delete");
  EXPECT_EQ(mail_action_from_json(action_of(a, "delete").payload.value),
            (MailAction{MailAction::Move{{inbox.id.to_string()}, "trash"}}));
  // Toggle titles name the change, not the current state: a starred message offers "Unstar" and a
  // read one offers "Mark unread".
  EXPECT_EQ(action_of(a, "star").title, "Unstar");
  EXPECT_EQ(action_of(a, "read").title, "Mark unread");
  // Remove-label actions are numbered by label position, so two labels give remove-label-0 and
  // remove-label-1, and remove-label-2 does not exist.
  EXPECT_EQ(action_of(a, "remove-label-0").title, "Remove label “work”");
  EXPECT_EQ(mail_action_from_json(action_of(a, "remove-label-1").payload.value),
            (MailAction{MailAction::RemoveLabel{{inbox.id.to_string()}, "later"}}));
  EXPECT_EQ(a.action("remove-label-2"), nullptr);

  const Resource b = message_resource(trashed);
  EXPECT_EQ(b.label, "(no subject)");
  // For a message already in Trash, delete becomes a permanent purge instead of a move to trash;
  // it is marked destructive in both folders.
  EXPECT_EQ(action_of(b, "delete").title, "Delete permanently");
  EXPECT_EQ(mail_action_from_json(action_of(b, "delete").payload.value),
            (MailAction{MailAction::Purge{{trashed.id.to_string()}}}));
  EXPECT_EQ(action_of(b, "star").title, "Star");
  EXPECT_EQ(action_of(b, "read").title, "Mark read");
  EXPECT_TRUE(action_of(a, "delete").is_destructive);
  EXPECT_TRUE(action_of(b, "delete").is_destructive);
  EXPECT_EQ(b.action("remove-label-0"), nullptr);
}

TEST(MailResources, NetworkActionsNeedAConnectedAccount) {
  MailDocument doc;
  const AccountList none;
  const AccountList no_address = accounts("");
  const AccountList ada = accounts("ada@example.org");
  struct Case {
    const AccountList& accounts;
    bool engine;
    bool available;
  };
  // Availability needs both a running engine and an account with an address: ada with the engine
  // is the only available case, and no engine, an empty address or no account each disable refresh
  // and invitations.
  const Case cases[] = {
      {ada, true, true}, {ada, false, false}, {no_address, true, false}, {none, true, false}};
  for (const Case& c : cases) {
    const Resource mailbox = mailbox_resource({doc, c.accounts, FolderRole::Inbox, c.engine});
    const auto& refresh = action_of(mailbox, "refresh");
    const auto& invite = action_of(mailbox, "prepare-calendar-invitation");
    EXPECT_EQ(refresh.availability.available, c.available);
    EXPECT_EQ(invite.availability.available, c.available);
    // A mailto: link opens the composer with or without a connection.
    EXPECT_TRUE(action_of(mailbox, "compose-link").availability.available);
    if (!c.available) {
      EXPECT_EQ(refresh.availability.reason_code, "account_offline");
      EXPECT_EQ(refresh.availability.reason_text, "No connected mail account is available");
      EXPECT_EQ(invite.availability.reason_text,
                "Connect a Mail account before preparing an invitation");
    }
  }
  // With no account the mailbox is labelled "Mailbox"; otherwise it takes the account's email.
  EXPECT_EQ(mailbox_resource({doc, none}).label, "Mailbox");
  EXPECT_EQ(mailbox_resource({doc, ada}).label, "ada@example.org");
}

TEST(MailResources, TreeHoldsTheSelectedFolderConversationsDraftAndUserFolders) {
  MailDocument doc;
  MessageRecord first = message("Trip");
  first.message_id = "<a@x>";
  MessageRecord reply = message("Re: Trip");
  reply.in_reply_to = "<a@x>";
  reply.date = 200;
  MessageRecord archived = message("Receipt", FolderRole::Archive);
  archived.attachments.push_back({.filename = "r.pdf", .size = 2048, .downloaded = false});
  // Only the inbox messages form a conversation; the archived one carries a 2048-byte attachment
  // that has not been downloaded.
  for (const auto& m : {first, reply, archived}) doc.upsert(m);
  const AccountList list = accounts("ada@example.org");
  persist::Document replicated("test");
  // User folders live in the replicated document, so the tree is given a pointer to it and shows
  // f1 with its name.
  create_folder(replicated, "f1", "Projects");

  const Resource tree = mail_resource_tree({doc, list, FolderRole::Inbox, true, &replicated});
  const Resource* inbox = tree.find("mail.folder:inbox");
  ASSERT_NE(inbox, nullptr);
  // The reply's in_reply_to matches the first message's message_id, so the two inbox messages
  // group into one thread node holding both.
  ASSERT_EQ(inbox->children.size(), 1u);  // one conversation of two messages
  EXPECT_EQ(inbox->children[0].kind, "mail.thread");
  EXPECT_EQ(inbox->children[0].children.size(), 2u);
  EXPECT_NE(tree.find("mail.message:" + reply.id.to_string()), nullptr);
  // Only the selected folder lists its messages.
  EXPECT_EQ(tree.find("mail.message:" + archived.id.to_string()), nullptr);
  // No draft has been saved yet, so neither a draft node nor the discard-draft action exists.
  EXPECT_EQ(tree.find("mail.draft:current"), nullptr);
  EXPECT_EQ(tree.find("mail.folder:drafts")->action("discard-draft"), nullptr);
  ASSERT_NE(tree.find("mail.folder:f1"), nullptr);
  EXPECT_EQ(tree.find("mail.folder:f1")->label, "Projects");
  EXPECT_EQ(tree.find("mail.accounts")->children.at(0).label, "ada@example.org · Active");

  DraftData draft;
  draft.subject = "Half written";
  // Saving a draft to the replicated document makes the draft node and discard-draft appear, even
  // while Archive is the selected folder.
  save_draft(replicated, draft);
  const Resource archive_view =
      mail_resource_tree({doc, list, FolderRole::Archive, true, &replicated});
  ASSERT_NE(archive_view.find("mail.draft:current"), nullptr);
  EXPECT_NE(archive_view.find("mail.folder:drafts")->action("discard-draft"), nullptr);
  // An attachment is addressed by its message id and its index in the attachment list.
  const Resource* attachment =
      archive_view.find("mail.attachment:" + archived.id.to_string() + ":0");
  ASSERT_NE(attachment, nullptr);
  // 2048 bytes are shown as 2048 / 1024 = "2.0 KB" after the filename.
  EXPECT_EQ(attachment->label, "r.pdf · 2.0 KB");
  // Save is not available because the attachment has not been downloaded.
  EXPECT_EQ(action_of(*attachment, "save").availability.reason_code, "not_downloaded");
}

}  // namespace
}  // namespace mail
