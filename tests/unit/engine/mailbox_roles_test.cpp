// Where each folder role lives on a server: the map resolved from LIST and
// NAMESPACE, and the conversations that learn it, move without MOVE, make a
// missing mailbox and append to Sent, checked byte for byte.
#include "engine/worker/mailbox_roles.h"

#include <gtest/gtest.h>

#include "engine/worker/imap_ops.h"
#include "memory_transport.h"
#include "session_fixture.h"

using namespace mail;
using namespace enginetest;

namespace {

// The braces fill ListEntry in the order attributes, delimiter, name. The '.' default matches the
// INBOX.-prefixed servers most cases use.
imap::ListEntry entry(std::string name, std::vector<std::string> attributes = {},
                      char delimiter = '.') {
  return {std::move(attributes), delimiter, std::move(name)};
}

// role key → (mailbox, exists)
using Expected = std::map<std::string, std::pair<std::string, bool>>;

// Reduces each role to mailbox and existence, so a whole map compares in one EXPECT_EQ and any
// other field of a place is ignored.
Expected places(const MailboxRoles& roles) {
  Expected out;
  for (const auto& [key, place] : roles.roles) out[key] = {place.mailbox, place.exists};
  return out;
}

}  // namespace

// Each case names what it checks. A role found nowhere still gets a mailbox: its usual name under
// the prefix, marked as not existing, which is where a CREATE would make it. Case four shows
// lower-case names and root-level common names like "Sent Messages" matching with an empty prefix
// and '/' delimiter.
TEST(ResolveMailboxRoles, FindsEachRoleByAttributeThenNameThenPrefixThenCommonNames) {
  using NS = std::optional<imap::NamespacePrefix>;
  struct Case {
    std::string name;
    std::vector<imap::ListEntry> entries;
    NS ns;
    std::string prefix;
    Expected expected;
  };
  // In the last case the \Sent attribute on "[Gmail]/Sent Mail" beats the plain "Sent". A
  // \Noselect "Trash" and a \Trash entry that is also \NonExistent are both passed over, so trash
  // falls back to "Trash", not existing.
  const std::vector<Case> cases = {
      {"special-use attributes on other names, all under INBOX.",
       {entry("INBOX"), entry("INBOX.Drafts", {"\\Drafts"}),
        entry("INBOX.Sent Items", {"\\HasNoChildren", "\\Sent"}), entry("INBOX.Spam", {"\\Junk"}),
        entry("INBOX.Deleted Items", {"\\Trash"})},
       imap::NamespacePrefix{"INBOX.", '.'},
       "INBOX.",
       {{"sent", {"INBOX.Sent Items", true}},
        {"drafts", {"INBOX.Drafts", true}},
        {"archive", {"INBOX.Archive", false}},  // nowhere: where it would be made
        {"trash", {"INBOX.Deleted Items", true}},
        {"junk", {"INBOX.Spam", true}}}},
      {"no attributes: the role's name under the namespace prefix",
       {entry("INBOX"), entry("INBOX.Sent"), entry("INBOX.Trash"), entry("INBOX.Drafts"),
        entry("INBOX.Archive")},
       imap::NamespacePrefix{"INBOX.", '.'},
       "INBOX.",
       {{"sent", {"INBOX.Sent", true}},
        {"drafts", {"INBOX.Drafts", true}},
        {"archive", {"INBOX.Archive", true}},
        {"trash", {"INBOX.Trash", true}},
        {"junk", {"INBOX.Junk", false}}}},
      {"no NAMESPACE: the prefix LIST shows",
       {entry("INBOX"), entry("INBOX.Sent"), entry("INBOX.Junk")},
       std::nullopt,
       "INBOX.",
       {{"sent", {"INBOX.Sent", true}},
        {"drafts", {"INBOX.Drafts", false}},
        {"archive", {"INBOX.Archive", false}},
        {"trash", {"INBOX.Trash", false}},
        {"junk", {"INBOX.Junk", true}}}},
      {"common names, in any letter case, at the root",
       {entry("INBOX", {}, '/'), entry("Sent Messages", {}, '/'),
        entry("deleted messages", {}, '/'), entry("Junk E-mail", {}, '/'),
        entry("Archive", {}, '/'), entry("Drafts", {}, '/')},
       imap::NamespacePrefix{"", '/'},
       "",
       {{"sent", {"Sent Messages", true}},
        {"drafts", {"Drafts", true}},
        {"archive", {"Archive", true}},
        {"trash", {"deleted messages", true}},
        {"junk", {"Junk E-mail", true}}}},
      {"the attribute wins over the role's own name; \\Noselect is never a role",
       {entry("INBOX", {}, '/'), entry("Sent", {}, '/'),
        entry("[Gmail]/Sent Mail", {"\\Sent"}, '/'), entry("Trash", {"\\Noselect"}, '/'),
        entry("[Gmail]/Bin", {"\\Trash", "\\NonExistent"}, '/')},
       std::nullopt,
       "",
       {{"sent", {"[Gmail]/Sent Mail", true}},
        {"drafts", {"Drafts", false}},
        {"archive", {"Archive", false}},
        {"trash", {"Trash", false}},
        {"junk", {"Junk", false}}}},
  };
  // Besides the table, every case checks that Inbox and Starred both resolve to "INBOX", whatever
  // the map holds.
  for (const auto& c : cases) {
    const MailboxRoles roles = resolve_mailbox_roles(c.entries, c.ns);
    EXPECT_EQ(roles.prefix, c.prefix) << c.name;
    EXPECT_EQ(places(roles), c.expected) << c.name;
    EXPECT_EQ(role_mailbox(roles, FolderRole::Inbox), "INBOX") << c.name;
    EXPECT_EQ(role_mailbox(roles, FolderRole::Starred), "INBOX") << c.name;
  }
}

// personal_namespace parses the NAMESPACE payload. The outer result fails on text it cannot read;
// the inner optional is empty when the personal group (the first of the three) is NIL. Later
// groups such as "#shared." are ignored.
TEST(ResolveMailboxRoles, NamespaceResponsesGiveThePersonalPrefix) {
  auto courier = imap::personal_namespace(R"((("INBOX." ".")) NIL (("#shared." ".")))");
  ASSERT_TRUE(courier) << courier.error();
  ASSERT_TRUE(*courier);
  EXPECT_EQ((*courier)->prefix, "INBOX.");
  EXPECT_EQ((*courier)->delimiter, '.');
  auto root = imap::personal_namespace(R"((("" "/")) NIL NIL)");
  ASSERT_TRUE(root && *root);
  EXPECT_EQ((*root)->prefix, "");
  // A NIL personal group parses without error but yields no prefix, unlike the malformed inputs
  // below.
  auto none = imap::personal_namespace("NIL NIL NIL");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // Empty text, an open parenthesis, a cut-off group and a two-character delimiter "..": each is
  // an error, not "no namespace".
  for (std::string_view bad : {"", "(", "((\"INBOX.\"", "((\"INBOX.\" \"..\"))"})
    EXPECT_FALSE(imap::personal_namespace(bad)) << bad;
}

namespace {

// Only the folder and the Message-ID are set, since the operations find the message on the server
// by its Message-ID.
MessageRecord record(FolderRole folder, std::string message_id) {
  MessageRecord r;
  r.folder = folder;
  r.message_id = std::move(message_id);
  return r;
}

// The answer to a fetch of one message's Message-ID line.
Step message_id_line(int uid, std::string_view message_id) {
  // The literal count covers the header line's CRLF and the blank line after it: for "m@x", 17 + 2
  // + 2 = 21 bytes.
  const std::string lines = "Message-ID: <" + std::string(message_id) + ">\r\n\r\n";
  return Sraw("* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) +
              " BODY[HEADER.FIELDS (MESSAGE-ID)] {" + std::to_string(lines.size()) + "}\r\n" +
              lines + ")\r\n");
}

// Log-in with the given capabilities in the answer, then what follows.
std::shared_ptr<Transcript> logged_in(std::string capabilities, std::vector<Step> steps) {
  // The greeting offers only IMAP4rev1; the capabilities under test come in the LOGIN OK's code.
  // Later steps start at tag a2.
  auto t = std::make_shared<Transcript>();
  t->steps = {S("* OK [CAPABILITY IMAP4rev1] ready"), C("a1 LOGIN \"bob\" \"pw\""),
              S("a1 OK [CAPABILITY " + capabilities + "] Logged in")};
  t->steps.insert(t->steps.end(), steps.begin(), steps.end());
  return t;
}

// Selecting `mailbox` and finding "m@x" there as UID 3, from tag a{n}.
std::vector<Step> select_and_locate(std::string mailbox, int n) {
  // Uses tags n, n + 1 and n + 2, so whatever follows starts at a{n+3}: with n = 2, SELECT is a2,
  // SEARCH a3, FETCH a4, and the next command a5.
  auto tag = [](int i) { return "a" + std::to_string(i); };
  return {C(tag(n) + " SELECT \"" + mailbox + "\""),
          S(tag(n) + " OK Select completed"),
          C(tag(n + 1) + " UID SEARCH HEADER MESSAGE-ID \"m@x\""),
          S("* SEARCH 3"),
          S(tag(n + 1) + " OK Search completed"),
          C(tag(n + 2) + " UID FETCH 3 (UID BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])"),
          message_id_line(3, "m@x"),
          S(tag(n + 2) + " OK Fetch completed")};
}

// Learning takes two tags, NAMESPACE and LIST. The LIST shows only INBOX, INBOX.Sent and
// INBOX.Trash, so drafts, archive and junk resolve to missing names under "INBOX.".
std::vector<Step> learning(int n) {
  auto tag = [](int i) { return "a" + std::to_string(i); };
  return {C(tag(n) + " NAMESPACE"),
          S("* NAMESPACE ((\"INBOX.\" \".\")) NIL NIL"),
          S(tag(n) + " OK Namespace completed"),
          C(tag(n + 1) + " LIST \"\" \"*\""),
          S("* LIST (\\HasChildren) \".\" INBOX"),
          S("* LIST (\\HasNoChildren) \".\" INBOX.Sent"),
          S("* LIST (\\HasNoChildren) \".\" INBOX.Trash"),
          S(tag(n + 1) + " OK List completed")};
}

// Joins the step lists in the order given, so tags must already run on across the parts.
std::vector<Step> concat(std::vector<std::vector<Step>> parts) {
  std::vector<Step> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

// UIDPLUS without MOVE: copy, then mark \Deleted silently, then UID EXPUNGE 3, which removes just
// that message rather than every \Deleted one in INBOX. With no role store given, the target is
// the plain "Trash".
TEST(MoveMessage, WithoutMoveCopiesMarksDeletedAndExpungesOnlyThatUidWithUidplus) {
  auto t =
      logged_in("IMAP4rev1 UIDPLUS",
                concat({select_and_locate("INBOX", 2),
                        {C("a5 UID COPY 3 \"Trash\""), S("a5 OK [COPYUID 7 3 9] Copy completed"),
                         C("a6 UID STORE 3 +FLAGS.SILENT (\\Deleted)"), S("a6 OK Store completed"),
                         C("a7 UID EXPUNGE 3"), S("* 1 EXPUNGE"), S("a7 OK Expunge completed"),
                         C("a8 LOGOUT"), S("a8 OK bye")}}));
  MemoryConnector connector(t);
  auto done = run_sync(move_message(connector, account(), password,
                                    record(FolderRole::Inbox, "m@x"), FolderRole::Trash));
  ASSERT_TRUE(done) << done.error();
  expect_played(*t);
}

// Without UIDPLUS no EXPUNGE is sent, because a plain EXPUNGE would also remove any other message
// flagged \Deleted in the mailbox; the copy is made and LOGOUT follows the STORE.
TEST(MoveMessage, WithoutMoveOrUidplusTheOriginalStaysMarkedDeletedAndNothingIsExpunged) {
  auto t = logged_in("IMAP4rev1",
                     concat({select_and_locate("INBOX", 2),
                             {C("a5 UID COPY 3 \"Junk\""), S("a5 OK Copy completed"),
                              C("a6 UID STORE 3 +FLAGS.SILENT (\\Deleted)"),
                              S("a6 OK Store completed"), C("a7 LOGOUT"), S("a7 OK bye")}}));
  MemoryConnector connector(t);
  auto done = run_sync(move_message(connector, account(), password,
                                    record(FolderRole::Inbox, "m@x"), FolderRole::Junk));
  ASSERT_TRUE(done) << done.error();
  expect_played(*t);
}

// The LOGIN OK has no capability code, so the op asks with CAPABILITY after locating the message
// and before choosing how to move; MOVE is listed, so a single UID MOVE is sent.
TEST(MoveMessage, AsksForCapabilitiesWhenTheLogInDidNotTellThem) {
  auto t = std::make_shared<Transcript>();
  t->steps = concat(
      {{S("* OK [CAPABILITY IMAP4rev1] ready"), C("a1 LOGIN \"bob\" \"pw\""), S("a1 OK Logged in")},
       select_and_locate("INBOX", 2),
       {C("a5 CAPABILITY"), S("* CAPABILITY IMAP4rev1 MOVE"), S("a5 OK done"),
        C("a6 UID MOVE 3 \"Archive\""), S("a6 OK Move completed"), C("a7 LOGOUT"),
        S("a7 OK bye")}});
  MemoryConnector connector(t);
  auto done = run_sync(move_message(connector, account(), password,
                                    record(FolderRole::Inbox, "m@x"), FolderRole::Archive));
  ASSERT_TRUE(done) << done.error();
  expect_played(*t);
}

TEST(MoveMessage, CreatesAMissingTargetWhereTheMapPlacesItAndTriesOnceMore) {
  // The map is learnt (no stored one): no Archive on the server, so it
  // belongs under the namespace prefix.
  MailboxRoleStore store;
  // An empty store makes the op learn the map first (tags a2 and a3), so locating starts at a4 and
  // the move at a7. After TRYCREATE, one CREATE is sent and the move is tried again.
  auto t = logged_in("IMAP4rev1 MOVE NAMESPACE",
                     concat({learning(2),
                             select_and_locate("INBOX", 4),
                             {C("a7 UID MOVE 3 \"INBOX.Archive\""),
                              S("a7 NO [TRYCREATE] Mailbox doesn't exist: INBOX.Archive"),
                              C("a8 CREATE \"INBOX.Archive\""), S("a8 OK Create completed"),
                              C("a9 UID MOVE 3 \"INBOX.Archive\""), S("a9 OK Move completed"),
                              C("a10 LOGOUT"), S("a10 OK bye")}}));
  MemoryConnector connector(t);
  auto done = run_sync(move_message(connector, account(), password,
                                    record(FolderRole::Inbox, "m@x"), FolderRole::Archive, &store));
  ASSERT_TRUE(done) << done.error();
  expect_played(*t);
  // The map is kept for the account, the made mailbox now known to exist.
  auto kept = store.find("bob@example.com", "bob@imap.example.com:993");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->roles.at("archive").mailbox, "INBOX.Archive");
  EXPECT_TRUE(kept->roles.at("archive").exists);
  EXPECT_EQ(kept->roles.at("trash").mailbox, "INBOX.Trash");

  // A second TRYCREATE is not answered with another CREATE.
  auto twice = logged_in(
      "IMAP4rev1 MOVE",
      concat({select_and_locate("INBOX", 2),
              {C("a5 UID MOVE 3 \"INBOX.Archive\""), S("a5 NO [TRYCREATE] No such mailbox"),
               C("a6 CREATE \"INBOX.Archive\""), S("a6 NO [ALREADYEXISTS] Mailbox exists"),
               C("a7 UID MOVE 3 \"INBOX.Archive\""), S("a7 NO [TRYCREATE] Still no mailbox")}}));
  // Here the stored map is used, so no learning happens. A CREATE refused with ALREADYEXISTS still
  // leads to one more move; the second TRYCREATE ends the operation without another CREATE or a
  // LOGOUT.
  MemoryConnector again(twice);
  auto failed = run_sync(move_message(again, account(), password, record(FolderRole::Inbox, "m@x"),
                                      FolderRole::Archive, &store));
  ASSERT_FALSE(failed);
  // The error is the command's name, " failed: ", and the server's status and text after the tag.
  EXPECT_EQ(failed.error(), "UID MOVE failed: NO [TRYCREATE] Still no mailbox");
  expect_played(*twice);
}

TEST(FetchFolder, LearnsTheMapAgainWhenTheStoredMailboxNoLongerExists) {
  MailboxRoleStore store;
  // A map in the stored default form whose server matches, so the lookup below hits it and "Sent"
  // is selected first.
  MailboxRoles stale = default_mailbox_roles();
  stale.server = "bob@imap.example.com:993";
  store.put("bob@example.com", stale);  // "Sent", from before the server changed
  auto t = logged_in(
      "IMAP4rev1 NAMESPACE",
      concat({{C("a2 SELECT \"Sent\""), S("a2 NO [NONEXISTENT] Unknown mailbox")},
              learning(3),
              {C("a5 SELECT \"INBOX.Sent\""), S("a5 OK Select completed"), C("a6 UID SEARCH ALL"),
               S("* SEARCH"), S("a6 OK Search completed"), C("a7 LOGOUT"), S("a7 OK bye")}}));
  MemoryConnector connector(t);
  auto records =
      run_sync(fetch_folder(connector, account(), password, FolderRole::Sent, 0, &store));
  ASSERT_TRUE(records) << records.error();
  expect_played(*t);
  // The relearned map replaces the stale one under the same account and server.
  EXPECT_EQ(store.find("bob@example.com", "bob@imap.example.com:993")->roles.at("sent").mailbox,
            "INBOX.Sent");
}

TEST(FetchFolder, TheFirstRefreshOfAnAccountLearnsItsMapWithSpecialUse) {
  MailboxRoleStore store;
  // With SPECIAL-USE advertised, learning is one LIST with RETURN (SPECIAL-USE) and no NAMESPACE,
  // even when the refresh is of INBOX.
  auto t = logged_in("IMAP4rev1 SPECIAL-USE",
                     {C("a2 LIST \"\" \"*\" RETURN (SPECIAL-USE)"), S("* LIST () \"/\" INBOX"),
                      S("* LIST (\\Sent) \"/\" \"Sent Items\""), S("a2 OK List completed"),
                      C("a3 SELECT \"INBOX\""), S("a3 OK Select completed"), C("a4 UID SEARCH ALL"),
                      S("* SEARCH"), S("a4 OK Search completed"), C("a5 LOGOUT"), S("a5 OK bye")});
  MemoryConnector connector(t);
  auto records =
      run_sync(fetch_folder(connector, account(), password, FolderRole::Inbox, 0, &store));
  ASSERT_TRUE(records) << records.error();
  expect_played(*t);
  auto kept = store.find("bob@example.com", "bob@imap.example.com:993");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->roles.at("sent").mailbox, "Sent Items");
}

TEST(AppendSent, AppendsTheMessageAsSentAndSeenToTheSentMailbox) {
  const std::string message = "From: bob@example.com\r\nSubject: hi\r\n\r\nHello\r\n";
  // The literal is synchronizing: the message is sent only after the "+" continuation, and the raw
  // step adds the CRLF that ends the command. With no store, the target is "Sent", flagged \Seen.
  auto t = logged_in("IMAP4rev1",
                     {C("a2 APPEND \"Sent\" (\\Seen) {" + std::to_string(message.size()) + "}"),
                      S("+ Ready for literal data"), Craw(message + "\r\n"),
                      S("a2 OK [APPENDUID 1 5] Append completed"), C("a3 LOGOUT"), S("a3 OK bye")});
  MemoryConnector connector(t);
  auto done = run_sync(append_sent(connector, account(), password, message));
  ASSERT_TRUE(done) << done.error();
  expect_played(*t);

  // Here the server refuses the APPEND outright, so the message bytes are never sent and no LOGOUT
  // follows.
  auto refused = logged_in(
      "IMAP4rev1", {C("a2 APPEND \"Sent\" (\\Seen) {" + std::to_string(message.size()) + "}"),
                    S("a2 NO [OVERQUOTA] Quota exceeded")});
  MemoryConnector full(refused);
  auto failed = run_sync(append_sent(full, account(), password, message));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "APPEND failed: NO [OVERQUOTA] Quota exceeded");
  expect_played(*refused);
}
