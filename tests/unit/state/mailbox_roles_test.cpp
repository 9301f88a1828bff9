/*
 * Tests MailboxRoleStore, which keeps a MailboxRoles map per account (server, prefix, delimiter,
 * and role-to-mailbox entries) and returns it only for the server string it was stored with. A
 * store opened on a file reads that file when constructed and writes it on put, keeping the
 * accounts already in the file. read_mailbox_roles and write_mailbox_roles are the JSON form it
 * uses.
 */
#include "model/accounts/mailbox_roles.h"

#include <gtest/gtest.h>

#include "atomic_file/atomic_file.h"
#include "temp_dir.h"

using mail::MailboxRoles;
using mail::MailboxRoleStore;

namespace {

// A sample map with a dotted INBOX. prefix and two roles, one whose mailbox exists and one whose
// mailbox does not.
MailboxRoles courier_like() {
  MailboxRoles m;
  m.server = "bob@imap.example.com:993";
  m.prefix = "INBOX.";
  m.delimiter = '.';
  m.roles = {{"sent", {"INBOX.Sent", true}}, {"archive", {"INBOX.Archive", false}}};
  return m;
}

}  // namespace

TEST(MailboxRoleStore, KeepsEachAccountsMapForTheServerItWasLearntFor) {
  MailboxRoleStore store;
  store.put("bob@example.com", courier_like());
  EXPECT_EQ(store.find("bob@example.com", "bob@imap.example.com:993"), courier_like());
  // Another server or login, or another account: nothing is known there.
  EXPECT_FALSE(store.find("bob@example.com", "bob@imap.example.com:143"));
  EXPECT_FALSE(store.find("bob@example.com", "robert@imap.example.com:993"));
  EXPECT_FALSE(store.find("ann@example.com", "bob@imap.example.com:993"));
}

TEST(MailboxRoleStore, AMapSurvivesARestartAndOtherAccountsInTheFileAreKept) {
  mail_test::TempDir dir;
  const auto file = mail::mailbox_roles_path(dir.path());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->filename(), "mail-mailboxes.json");
  {
    // Each store lives only inside its block, so the next one sees only what reached the file.
    MailboxRoleStore first(*file);
    first.put("bob@example.com", courier_like());
  }
  {
    // Another process wrote an account of its own meanwhile.
    MailboxRoleStore other(*file);
    MailboxRoles ann = courier_like();
    ann.server = "ann@imap.example.com:993";
    other.put("ann@example.com", ann);
  }
  MailboxRoleStore again(*file);
  EXPECT_EQ(again.find("bob@example.com", "bob@imap.example.com:993"), courier_like());
  EXPECT_TRUE(again.find("ann@example.com", "ann@imap.example.com:993"));
}

TEST(MailboxRoleStore, ReadsOnlyWellFormedEntries) {
  const std::string good = mail::write_mailbox_roles({{"bob@example.com", courier_like()}});
  EXPECT_EQ(mail::read_mailbox_roles(good).at("bob@example.com"), courier_like());
  // Each bad text has a single fault: empty, not JSON, wrong top-level type, accounts not an
  // object, a two-character delimiter, a non-string mailbox, a role without exists, or an account
  // without server. Any one of these makes the whole read empty.
  const std::vector<std::string> bad = {
      "",
      "not json",
      "[]",
      R"({"accounts":[]})",
      R"({"accounts":{"a":{"server":"s","prefix":"","delimiter":"//","roles":{}}}})",
      R"({"accounts":{"a":{"server":"s","prefix":"","delimiter":"/","roles":{"sent":{"mailbox":1,"exists":true}}}}})",
      R"({"accounts":{"a":{"server":"s","prefix":"","delimiter":"/","roles":{"sent":{"mailbox":"Sent"}}}}})",
      R"({"accounts":{"a":{"prefix":"","delimiter":"/","roles":{}}}})",
  };
  for (const auto& text : bad) EXPECT_TRUE(mail::read_mailbox_roles(text).empty()) << text;
  // A broken file is no map at all, not a failure.
  mail_test::TempDir dir;
  const auto file = *mail::mailbox_roles_path(dir.path());
  // A malformed file leaves the store empty instead of failing construction.
  ASSERT_TRUE(atomic_file::write(file, "{broken"));
  MailboxRoleStore store(file);
  EXPECT_FALSE(store.find("bob@example.com", "bob@imap.example.com:993"));
}
