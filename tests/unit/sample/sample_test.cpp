/*
 * Pins the built-in sample state: two placeholder password accounts, a fifteen-message document
 * with fixed folders, flags and dates, a reply thread, attachments and an HTML newsletter. Each
 * test calls sample_state afresh. Messages are found by subject and folder through by_subject, or
 * by the stable id derived from a message-id string. Dates are checked as offsets from the value
 * clock_minute is pinned to, so they do not depend on when the test runs.
 */
#include "ui/sample/sample.h"

#include <gtest/gtest.h>

#include <set>

#include "model/record/stable_id.h"

namespace mail {
namespace {

// Returns the first record with both this subject and this folder, or null. A missing row then
// fails its ASSERT_NE with the subject in the message instead of crashing.
const MessageRecord* by_subject(const MailDocument& doc, std::string_view subject,
                                FolderRole folder) {
  for (const auto& r : doc)
    if (r.subject == subject && r.folder == folder) return &r;
  return nullptr;
}

TEST(SampleState, AccountsArePlaceholderPasswordAccounts) {
  const auto s = sample_state();
  // The first account uses SMTP port 465 and the second 587. Both use IMAP port 993, an
  // eight-character password and an address under an example domain.
  ASSERT_EQ(s.accounts.size(), 2u);
  EXPECT_EQ(s.accounts[0].settings.display_name, "You");
  EXPECT_TRUE(s.accounts[1].settings.display_name.starts_with("You at "));
  EXPECT_EQ(s.accounts[0].settings.smtp_port, 465);
  EXPECT_EQ(s.accounts[1].settings.smtp_port, 587);
  for (const auto& a : s.accounts) {
    // Each account's id is its email address.
    EXPECT_EQ(a.id, a.settings.email);
    EXPECT_EQ(a.settings.imap_port, 993);
    EXPECT_EQ(a.settings.password.size(), 8u);
    EXPECT_EQ(a.settings.auth, AuthKind::Password);
    EXPECT_TRUE(a.settings.email.ends_with(".example") ||
                a.settings.email.ends_with("example.com"));
  }
  // The document carries the first account's settings.
  EXPECT_EQ(s.document.account(), s.accounts[0].settings);
  EXPECT_EQ(s.clock_minute, 29713805);
}

TEST(SampleState, FifteenMessagesWithTheirFoldersFlagsAndAges) {
  const auto s = sample_state();
  const auto& doc = s.document;
  ASSERT_EQ(doc.len(), 15u);
  // The six folder counts add up to 15, so Starred is not a folder of its own. Its count of 3
  // matches the three rows below marked starred.
  EXPECT_EQ(doc.count_in_folder(FolderRole::Inbox), 11u);
  EXPECT_EQ(doc.count_in_folder(FolderRole::Sent), 2u);
  EXPECT_EQ(doc.count_in_folder(FolderRole::Archive), 1u);
  EXPECT_EQ(doc.count_in_folder(FolderRole::Junk), 1u);
  EXPECT_EQ(doc.count_in_folder(FolderRole::Drafts), 0u);
  EXPECT_EQ(doc.count_in_folder(FolderRole::Trash), 0u);
  EXPECT_EQ(doc.count_in_folder(FolderRole::Starred), 3u);

  // Dates are written as offsets from 29713805, the value clock_minute is checked against. So
  // "29713805 - 3" is the most recent of these rows.
  struct Row {
    const char* subject;
    FolderRole folder;
    bool read, starred;
    std::int64_t date;
  } rows[] = {
      {"Launch plan for the spatial shell", FolderRole::Inbox, true, true, 29713805 - 143},
      {"Build #4821 failed on shell --lib", FolderRole::Inbox, false, false, 29713805 - 14},
      {"Re-check the trajectory math", FolderRole::Inbox, true, true, 29713805 - 300},
      {"Coffee before the standup?", FolderRole::Inbox, false, false, 29713805 - 3},
      {"Re: [PATCH] fuse: hydrate-on-read for projected blobs", FolderRole::Inbox, true, false,
       29713805 - 1560},
      {"Invitation: Compositor sync @ Thu 11:00", FolderRole::Inbox, false, false, 29713805 - 540},
      {"Re: Re-check the trajectory math", FolderRole::Sent, true, false, 29713805 - 270},
      {"Onboarding notes", FolderRole::Archive, true, false, 29713805 - 12960},
      {"Priority display + error detection", FolderRole::Inbox, false, false, 29712960 + 815},
      {"Spanning-tree notes for the gossip mesh", FolderRole::Inbox, true, false, 29712960 + 425},
      {"This week in Zarn — spatial shells & collab buffers", FolderRole::Inbox, false, true,
       29712960 + 793},
  };
  for (const auto& row : rows) {
    const auto* r = by_subject(doc, row.subject, row.folder);
    ASSERT_NE(r, nullptr) << row.subject;
    EXPECT_EQ(r->read, row.read) << row.subject;
    EXPECT_EQ(r->starred, row.starred) << row.subject;
    EXPECT_EQ(r->date, row.date) << row.subject;
  }
  const auto* junk = doc.messages_in_folder(FolderRole::Junk).front();
  EXPECT_TRUE(junk->subject.starts_with("\xF0\x9F\x8E\x89"));
}

TEST(SampleState, ThreadAttachmentsAndRawMessages) {
  const auto s = sample_state();
  const auto& doc = s.document;
  // The root is looked up by the id that stable_message_id derives from its message-id string, not
  // by its position in the document.
  const Uuid root = stable_message_id("sample-launch-plan-root@zarn.example");
  ASSERT_NE(doc.get(root), nullptr);
  int replies = 0;
  // A reply is any record whose in_reply_to equals the root's message_id.
  for (const auto& r : doc)
    if (r.in_reply_to == doc.get(root)->message_id) ++replies;
  EXPECT_EQ(replies, 3);  // two in Inbox, the user's own in Sent

  // A set of tuples lets each expected attachment be checked by membership, wherever it sits in
  // the document. All five checked here are marked not downloaded.
  std::set<std::tuple<std::string, std::string, std::uint64_t, bool>> attachments;
  for (const auto& r : doc)
    for (const auto& a : r.attachments)
      attachments.insert({a.filename, a.content_type, a.size, a.downloaded});
  EXPECT_TRUE(attachments.contains({"rollout-gantt.pdf", "application/pdf", 184320, false}));
  EXPECT_TRUE(attachments.contains({"build-4821.log", "text/plain", 28716, false}));
  EXPECT_TRUE(attachments.contains({"trajectory.csv", "text/csv", 9204, false}));
  EXPECT_TRUE(attachments.contains({"invite.ics", "text/calendar", 1842, false}));
  EXPECT_TRUE(attachments.contains({"onboarding.pdf", "application/pdf", 512000, false}));

  // The one downloaded attachment carries its content, and the first five bytes of that content
  // are checked for the PDF header.
  const auto* tree = by_subject(doc, "Spanning-tree notes for the gossip mesh", FolderRole::Inbox);
  ASSERT_EQ(tree->attachments.size(), 1u);
  EXPECT_EQ(tree->attachments[0].filename, "spanning-tree.pdf");
  EXPECT_TRUE(tree->attachments[0].downloaded);
  EXPECT_GE(tree->attachments[0].size, 24u);
  EXPECT_EQ(
      std::string(tree->attachments[0].content.begin(), tree->attachments[0].content.begin() + 5),
      "%PDF-");

  const auto* news =
      by_subject(doc, "This week in Zarn — spatial shells & collab buffers", FolderRole::Inbox);
  EXPECT_EQ(news->from.email, sample_newsletter_sender);
  ASSERT_TRUE(news->html.has_value());
  // The HTML must hold a one-pixel image, a blockquote and an https link, alongside a non-empty
  // plain-text part.
  EXPECT_NE(news->html->find("width=\"1\" height=\"1\""), std::string::npos);
  EXPECT_NE(news->html->find("<blockquote>"), std::string::npos);
  EXPECT_NE(news->html->find("<a href=\"https://"), std::string::npos);
  EXPECT_FALSE(news->text.empty());
  // Raw messages have stable ids: two calls agree.
  EXPECT_NE(sample_state().document.get(news->id), nullptr);
}

}  // namespace
}  // namespace mail
