/*
 * Tests the replicated per-message state that sits over fetched mail. apply_server_defaults
 * records what the server reports only where nothing is stored yet. apply_action checks a user's
 * MailAction and applies it, and apply_overlay writes the stored state back onto a MailDocument,
 * dropping purged messages. State is keyed by the text form of the message id under "flags" and
 * "messages" maps, beside a draft and a folder list. Replicas that exchange all_changes end with
 * the same JSON, and refused actions leave the JSON unchanged.
 */
#include "model/document/replicated.h"

#include <gtest/gtest.h>

#include "model/record/stable_id.h"
#include "model/record/text.h"

namespace mail {
namespace {

// Only the fields the replicated state tracks are set: read, starred, folder, and the id derived
// from the Message-ID.
MessageRecord fetched(const std::string& mid, bool seen = false, bool flagged = false,
                      FolderRole folder = FolderRole::Inbox) {
  MessageRecord r;
  r.message_id = mid;
  r.id = stable_message_id(mid);
  r.read = seen;
  r.starred = flagged;
  r.folder = folder;
  return r;
}

// The document keys messages by the text form of the stable id, so tests address its entries
// through this helper.
std::string key(const std::string& mid) {
  return stable_message_id(mid).to_string();
}

MailAction act(MailAction::Variant v) {
  return MailAction{std::move(v)};
}

// An unread mark applied after the first fetch must outlast a refetch that reports seen. The
// defaults leave the stored value alone, and the overlay then corrects the record that upsert just
// overwrote.
TEST(Replicated, LocalUnreadSurvivesARefreshReportingSeen) {
  ReplicatedDocument doc("a");
  MailDocument mail;
  auto r = fetched("m@x", true);
  apply_server_defaults(doc, r);
  mail.upsert(r);
  ASSERT_TRUE(apply_action(doc, act(MailAction::SetRead{{key("m@x")}, false})));

  // The next refresh reports \Seen again.
  auto again = fetched("m@x", true);
  apply_server_defaults(doc, again);
  mail.upsert(again);
  apply_overlay(doc, mail);
  EXPECT_EQ(read_of(doc, key("m@x")), false);
  EXPECT_FALSE(mail.get(r.id)->read);
}

TEST(Replicated, ServerDefaultsOnlyFillGaps) {
  ReplicatedDocument doc("a");
  apply_server_defaults(doc, fetched("m@x", true, true, FolderRole::Archive));
  EXPECT_TRUE(is_present(doc, key("m@x")));
  EXPECT_EQ(read_of(doc, key("m@x")), true);
  EXPECT_EQ(starred_of(doc, key("m@x")), true);
  EXPECT_EQ(folder_of(doc, key("m@x")), FolderRole::Archive);
  // The second fetch reports every field differently, yet all three keep their first values.
  apply_server_defaults(doc, fetched("m@x", false, false, FolderRole::Inbox));
  EXPECT_EQ(read_of(doc, key("m@x")), true);
  EXPECT_EQ(starred_of(doc, key("m@x")), true);
  EXPECT_EQ(folder_of(doc, key("m@x")), FolderRole::Archive);
}

TEST(Replicated, OneMessageInTwoAccountsHasTwoIdsAndStatesOfItsOwn) {
  // The ids: per account, case of the address ignored, brackets and spaces
  // of the Message-ID ignored as before; no account keeps the old id.
  EXPECT_NE(account_message_id("ada@example.org", "m@x"),
            account_message_id("grace@example.org", "m@x"));
  EXPECT_EQ(account_message_id("Ada@Example.org", " <m@x> "),
            account_message_id("ada@example.org", "m@x"));
  // An empty account gives the old unscoped id. Two calls with a blank Message-ID give different
  // ids, so blank ones never collide.
  EXPECT_EQ(account_message_id("", "m@x"), stable_message_id("m@x"));
  EXPECT_NE(account_message_id("ada@example.org", "   "),
            account_message_id("ada@example.org", "   "));

  ReplicatedDocument doc("a");
  MessageRecord ada = fetched("m@x"), grace = fetched("m@x");
  ada.id = account_message_id("ada@example.org", "m@x");
  grace.id = account_message_id("grace@example.org", "m@x");
  apply_server_defaults(doc, ada);
  apply_server_defaults(doc, grace);
  // Marking read and moving to trash under ada's id leaves grace's entry at its defaults: unread,
  // in Inbox.
  ASSERT_TRUE(apply_action(doc, act(MailAction::SetRead{{ada.id.to_string()}, true})));
  ASSERT_TRUE(apply_action(doc, act(MailAction::Move{{ada.id.to_string()}, "trash"})));
  EXPECT_EQ(read_of(doc, grace.id.to_string()), false);
  EXPECT_EQ(folder_of(doc, grace.id.to_string()), FolderRole::Inbox);
}

// An account-scoped entry first created after state was kept under the unscoped key starts from
// that state. A purged unscoped entry makes each account's entry hidden.
TEST(Replicated, StateKeptUnderTheUnscopedIdCarriesOverToEachAccount) {
  struct Case {
    const char* name;
    std::vector<MailAction::Variant> earlier;  // on the unscoped key
    std::optional<bool> read, starred;
    std::optional<FolderRole> folder;
    std::vector<std::string> labels;
    bool hidden;
  };
  const std::string old = key("m@x");
  const std::vector<Case> cases{
      {"read, starred, archived, labelled",
       {MailAction::SetRead{{old}, true}, MailAction::SetStarred{{old}, true},
        MailAction::Move{{old}, "archive"}, MailAction::AddLabel{{old}, "work"}},
       true,
       true,
       FolderRole::Archive,
       {"work"},
       false},
      {"purged",
       {MailAction::Move{{old}, "trash"}, MailAction::Purge{{old}}},
       {},
       {},
       {},
       {},
       true},
  };
  for (const Case& c : cases) {
    ReplicatedDocument doc("a");
    apply_server_defaults(doc, fetched("m@x"));
    for (const auto& a : c.earlier) ASSERT_TRUE(apply_action(doc, act(a))) << c.name;
    for (const char* account : {"ada@example.org", "grace@example.org"}) {
      MessageRecord r = fetched("m@x");
      r.id = account_message_id(account, "m@x");
      const std::string k = r.id.to_string();
      apply_server_defaults(doc, r);
      EXPECT_EQ(is_hidden(doc, k), c.hidden) << c.name << " " << account;
      if (c.hidden) continue;
      EXPECT_EQ(read_of(doc, k), c.read) << c.name;
      EXPECT_EQ(starred_of(doc, k), c.starred) << c.name;
      EXPECT_EQ(folder_of(doc, k), c.folder) << c.name;
      EXPECT_EQ(labels_of(doc, k), c.labels) << c.name;
      // Once the account's own entry exists, a later change of the old one
      // no longer reaches it.
      ASSERT_TRUE(apply_action(doc, act(MailAction::SetRead{{old}, false})));
      apply_server_defaults(doc, r);
      EXPECT_EQ(read_of(doc, k), c.read) << c.name;
      // Sets the old entry back to read before the next account, so the second account starts from
      // the same state as the first.
      ASSERT_TRUE(apply_action(doc, act(MailAction::SetRead{{old}, true})));
    }
  }
}

TEST(Replicated, PurgedStaysHiddenWhenFetchedAgain) {
  ReplicatedDocument doc("a");
  MailDocument mail;
  auto r = fetched("m@x", false, false, FolderRole::Trash);
  apply_server_defaults(doc, r);
  mail.upsert(r);
  // The purge is allowed because the message is present and in Trash. It leaves the entry hidden
  // and no longer present.
  ASSERT_TRUE(apply_action(doc, act(MailAction::Purge{{key("m@x")}})));
  EXPECT_TRUE(is_hidden(doc, key("m@x")));
  EXPECT_FALSE(is_present(doc, key("m@x")));

  apply_server_defaults(doc, r);  // fetched again
  mail.upsert(r);
  EXPECT_TRUE(is_hidden(doc, key("m@x")));
  // Upsert put the refetched record back into the mail document; the overlay removes it again
  // because the entry is still purged.
  apply_overlay(doc, mail);
  EXPECT_EQ(mail.get(r.id), nullptr);
}

TEST(Replicated, PurgeRefusesUnlessEveryIdIsPresentInTrash) {
  ReplicatedDocument doc("a");
  apply_server_defaults(doc, fetched("t@x", false, false, FolderRole::Trash));
  apply_server_defaults(doc, fetched("i@x", false, false, FolderRole::Inbox));
  // The JSON before the refused purges, compared after each one to show that a refusal changes
  // nothing.
  const std::string before = doc.to_json();
  // Every refusal in the list below gives this same error, whatever the reason.
  const ActionError refusal{42,
                            "every message must still be present in Trash before permanent "
                            "deletion"};
  const std::vector<std::vector<std::string>> refused{
      {key("t@x"), key("i@x")},        // one not in Trash
      {key("t@x"), key("unknown@x")},  // one not present
      {},                              // none given
      {"", "   "},                     // none usable
      {std::string(129, 'k')},         // too long
  };
  for (const auto& ids : refused) {
    auto result = apply_action(doc, act(MailAction::Purge{ids}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), refusal);
    EXPECT_EQ(doc.to_json(), before);
  }
  // Surrounding spaces are trimmed from ids, so the padded key still names t@x.
  EXPECT_TRUE(apply_action(doc, act(MailAction::Purge{{" " + key("t@x") + " "}})));
  EXPECT_TRUE(is_hidden(doc, key("t@x")));
}

TEST(Replicated, ActionsOnlyTouchPresentMessagesAndAtMost256Ids) {
  ReplicatedDocument doc("a");
  std::vector<std::string> ids;
  for (int i = 0; i < 300; ++i) {
    const std::string mid = "m" + std::to_string(i) + "@x";
    apply_server_defaults(doc, fetched(mid));
    ids.push_back(key(mid));
  }
  ids.insert(ids.begin(), std::string(129, 'z'));  // too long: skipped, not counted
  ids.insert(ids.begin(), key("m5@x"));            // repeated later: counted once
  ids.insert(ids.begin(), key("never-seen@x"));    // counted, but not present
  // The list holds 303 entries: the three extras at the front, then the 300 keys.
  ASSERT_TRUE(apply_action(doc, act(MailAction::SetStarred{ids, true})));
  int starred = 0;
  for (int i = 0; i < 300; ++i)
    starred += starred_of(doc, key("m" + std::to_string(i) + "@x")) == true;
  // 256 taken: never-seen, m5, then m0…m254 without m5 again (254 more).
  EXPECT_EQ(starred, 255);
  EXPECT_EQ(starred_of(doc, key("m254@x")), true);
  EXPECT_EQ(starred_of(doc, key("m255@x")), false);
  // never-seen used one of the 256 places, but since it was never present no flags entry was made
  // for it.
  EXPECT_FALSE(doc.has({"flags", key("never-seen@x")}));
}

TEST(Replicated, LabelsAreCleanedDeduplicatedAndOrdered) {
  ReplicatedDocument doc("a");
  apply_server_defaults(doc, fetched("m@x"));
  const std::string k = key("m@x");
  // The 200-character label is cut to 128, the label made only of control bytes leaves nothing,
  // and "  work " is trimmed to match the later "work". Three labels therefore stay, in
  // first-added order.
  ASSERT_TRUE(apply_action(doc, act(MailAction::AddLabel{{k}, std::string(200, 'L')})));
  ASSERT_TRUE(apply_action(doc, act(MailAction::AddLabel{{k}, "\x01\x02\x1f\x7f"})));
  ASSERT_TRUE(apply_action(doc, act(MailAction::AddLabel{{k}, "  work "})));
  ASSERT_TRUE(apply_action(doc, act(MailAction::AddLabel{{k}, "work"})));
  ASSERT_TRUE(apply_action(doc, act(MailAction::AddLabel{{k}, "home"})));
  EXPECT_EQ(labels_of(doc, k), (std::vector<std::string>{std::string(128, 'L'), "work", "home"}));
  ASSERT_TRUE(apply_action(doc, act(MailAction::RemoveLabel{{k}, "work"})));
  EXPECT_EQ(labels_of(doc, k), (std::vector<std::string>{std::string(128, 'L'), "home"}));
}

TEST(Replicated, MoveAcceptsOnlyRoleKeys) {
  ReplicatedDocument doc("a");
  apply_server_defaults(doc, fetched("m@x"));
  const std::string k = key("m@x");
  // Folder keys are case-sensitive: "Archive" is no role key, so the action succeeds but leaves
  // the folder as it was.
  ASSERT_TRUE(apply_action(doc, act(MailAction::Move{{k}, "Archive"})));
  EXPECT_EQ(folder_of(doc, k), FolderRole::Inbox);
  ASSERT_TRUE(apply_action(doc, act(MailAction::Move{{k}, "archive"})));
  EXPECT_EQ(folder_of(doc, k), FolderRole::Archive);
}

TEST(Replicated, OverlayOfSomeMessagesTouchesOnlyThose) {
  ReplicatedDocument doc("a");
  MailDocument mail;
  auto a = fetched("a@x");
  auto b = fetched("b@x");
  auto c = fetched("c@x");
  for (auto* r : {&a, &b, &c}) {
    apply_server_defaults(doc, *r);
    mail.upsert(*r);
  }
  // a and b are starred only in the replicated document and c is purged there. The overlay is
  // limited to a, c and a random id the mail document does not hold.
  put_starred(doc, key("a@x"), true);
  put_starred(doc, key("b@x"), true);
  mark_purged(doc, key("c@x"));
  const std::vector<Uuid> only{a.id, c.id, Uuid::random_v4()};
  apply_overlay(doc, mail, only);
  EXPECT_TRUE(mail.get(a.id)->starred);
  EXPECT_FALSE(mail.get(b.id)->starred) << "not among those asked for";
  EXPECT_EQ(mail.get(c.id), nullptr) << "purged here";
  // Without an id list the overlay covers every message, so b's star now reaches its record.
  apply_overlay(doc, mail);
  EXPECT_TRUE(mail.get(b.id)->starred);
}

TEST(Replicated, OverlayReplacesStateAndIgnoresUnknownFolderText) {
  ReplicatedDocument doc("a");
  MailDocument mail;
  auto r = fetched("m@x");
  mail.upsert(r);
  const std::string k = key("m@x");
  mark_present(doc, k);
  put_starred(doc, k, true);
  // A folder text that is not a role key is ignored by the overlay, leaving the record in Inbox.
  doc.put_string({"flags", k, "folder"}, "Elsewhere");
  add_label(doc, k, "x");
  const auto rev = mail.revision();
  apply_overlay(doc, mail);
  EXPECT_TRUE(mail.get(r.id)->starred);
  EXPECT_EQ(mail.get(r.id)->folder, FolderRole::Inbox);
  EXPECT_EQ(mail.get(r.id)->labels, std::vector<std::string>{"x"});
  // The overlay changed starred and labels, so the mail document's revision rose.
  EXPECT_GT(mail.revision(), rev);
  const auto rev2 = mail.revision();
  apply_overlay(doc, mail);  // nothing new: no new revision
  EXPECT_EQ(mail.revision(), rev2);
}

TEST(Replicated, DocumentsWithoutPresenceShowFlaggedMessagesAsPresent) {
  ReplicatedDocument doc("a");
  // A flags entry with no presence entry still counts as present.
  doc.put_bool({"flags", "k1", "read"}, true);
  EXPECT_TRUE(is_present(doc, "k1"));
  EXPECT_FALSE(is_hidden(doc, "k1"));
  EXPECT_FALSE(is_present(doc, "k2"));
  // A messages entry without either flag: not present, but not hidden.
  doc.ensure_map({"messages", "k3"});
  EXPECT_FALSE(is_present(doc, "k3"));
  EXPECT_FALSE(is_hidden(doc, "k3"));
  mark_purged(doc, "k3");
  mark_present(doc, "k3");  // purged is final
  EXPECT_FALSE(is_present(doc, "k3"));
  // An empty key is refused, so no messages entry is created for it.
  mark_present(doc, "");
  EXPECT_FALSE(doc.has({"messages", ""}));
}

TEST(Replicated, WrongKindValuesReadAsAbsentAndAreReplacedByWrites) {
  ReplicatedDocument doc("a");
  // A string where the flags map should be reads as no data; mark_present replaces it with a map.
  doc.put_string({"flags"}, "not a map");
  EXPECT_FALSE(is_present(doc, "k"));
  EXPECT_EQ(read_of(doc, "k"), std::nullopt);
  mark_present(doc, "k");
  EXPECT_TRUE(is_present(doc, "k"));

  // An int where a bool belongs, and a string where a label list belongs, read as absent or empty.
  // add_label then overwrites the wrong value.
  doc.put_int({"flags", "k", "read"}, 1);
  EXPECT_EQ(read_of(doc, "k"), std::nullopt);
  doc.put_string({"flags", "k", "labels"}, "oops");
  EXPECT_TRUE(labels_of(doc, "k").empty());
  add_label(doc, "k", "fixed");
  EXPECT_EQ(labels_of(doc, "k"), std::vector<std::string>{"fixed"});

  // The same holds for a bool draft and an int folder list: they load as an empty draft and no
  // folders until a write replaces them.
  doc.put_bool({"draft"}, true);
  EXPECT_EQ(load_draft(doc), DraftData{});
  doc.put_int({"folders"}, 3);
  EXPECT_TRUE(folders(doc).empty());
  create_folder(doc, "f1", "One");
  EXPECT_EQ(folders(doc).size(), 1u);
}

TEST(Replicated, FoldersAreSortedAndSkipNonStrings) {
  ReplicatedDocument doc("a");
  // Names are trimmed and lose control bytes. A name left empty and the 129-character id are not
  // stored, and the int under "folders" is skipped, so only a and b are listed, sorted by id.
  ASSERT_TRUE(apply_action(doc, act(MailAction::CreateFolder{"b", "  Bee\x01 "})));
  ASSERT_TRUE(apply_action(doc, act(MailAction::CreateFolder{"a", "Ay"})));
  ASSERT_TRUE(apply_action(doc, act(MailAction::CreateFolder{"c", "\x02"})));  // empty name
  ASSERT_TRUE(apply_action(doc, act(MailAction::CreateFolder{std::string(129, 'i'), "Long"})));
  doc.put_int({"folders", "n"}, 5);
  using F = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(folders(doc), (F{{"a", "Ay"}, {"b", "Bee"}}));
  ASSERT_TRUE(apply_action(doc, act(MailAction::RenameFolder{"a", "Aye"})));
  // Renaming an unknown id succeeds and changes nothing.
  ASSERT_TRUE(apply_action(doc, act(MailAction::RenameFolder{"zz", "Nothing"})));
  ASSERT_TRUE(apply_action(doc, act(MailAction::DeleteFolder{"b"})));
  EXPECT_EQ(folders(doc), (F{{"a", "Aye"}}));
}

// An invitation with a METHOD and an event that loads back unchanged below. content_id is an
// attachment reference that is accepted, unlike "bad".
const std::string ics = "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nEND:VCALENDAR\r\n";
const std::string content_id = "mail-attachment:blake3:" + std::string(64, 'a');

TEST(Replicated, DraftSaveLoadAndDiscard) {
  ReplicatedDocument doc("a");
  DraftData d;
  // Control bytes are stripped and newlines kept; the recipient is also trimmed of outer spaces.
  d.to = " ann@example.com\x01 ";
  d.subject = "Plan";
  d.body = "line one\nline two\x02";
  d.html_body = "<p>line one</p>";
  d.calendar_ics = ics;
  // The second attachment repeats the first's content id and is dropped, and "bad" is no valid
  // reference, so one attachment loads.
  d.attachments = {{content_id, "plan.pdf", "application/pdf", 10},
                   {content_id, "dupe.pdf", "application/pdf", 10},
                   {"bad", "x", "text/plain", 1}};
  ASSERT_TRUE(apply_action(doc, act(MailAction::SaveDraft{d})));
  DraftData loaded = load_draft(doc);
  EXPECT_EQ(loaded.to, "ann@example.com");
  EXPECT_EQ(loaded.body, "line one\nline two");
  EXPECT_EQ(loaded.html_body, "<p>line one</p>");
  EXPECT_EQ(loaded.calendar_ics, ics);
  ASSERT_EQ(loaded.attachments.size(), 1u);
  EXPECT_EQ(loaded.attachments[0].filename, "plan.pdf");

  // A later save without HTML keeps the stored HTML; without an invitation
  // removes it; a bad invitation is dropped.
  DraftData plain;
  plain.subject = "Plan 2";
  // Attachments are replaced, not kept, so this draft's empty list empties them.
  plain.calendar_ics = "BEGIN:VCALENDAR\r\n";
  ASSERT_TRUE(apply_action(doc, act(MailAction::SaveDraft{plain})));
  loaded = load_draft(doc);
  EXPECT_EQ(loaded.subject, "Plan 2");
  EXPECT_EQ(loaded.html_body, "<p>line one</p>");
  EXPECT_EQ(loaded.calendar_ics, std::nullopt);
  EXPECT_TRUE(loaded.attachments.empty());

  // Attachments are stored as JSON text; text that does not parse loads as no attachments.
  doc.put_string({"draft", "attachments"}, "{not json");
  EXPECT_TRUE(load_draft(doc).attachments.empty());

  ASSERT_TRUE(apply_action(doc, act(MailAction::DiscardDraft{})));
  // Discard empties the draft map but keeps it a map.
  EXPECT_TRUE(doc.is_map({"draft"}));
  EXPECT_TRUE(doc.keys({"draft"}).empty());
  EXPECT_EQ(load_draft(doc), DraftData{});
}

TEST(Replicated, AReplysThreadIsStoredWithTheDraftAndNotInheritedByTheNext) {
  ReplicatedDocument doc("a");
  DraftData reply;
  reply.to = "grace@example.org";
  reply.subject = "Re: Plan";
  reply.in_reply_to = "plan.2@example.org";
  // "bad id" is dropped from references, and the rest keep their order.
  reply.references = {"plan.1@example.org", "bad id", "plan.2@example.org"};
  ASSERT_TRUE(apply_action(doc, act(MailAction::SaveDraft{reply})));
  DraftData loaded = load_draft(doc);
  EXPECT_EQ(loaded.in_reply_to, "plan.2@example.org");
  EXPECT_EQ(loaded.references,
            (std::vector<std::string>{"plan.1@example.org", "plan.2@example.org"}));

  // Another replica sees the same thread.
  ReplicatedDocument other("b");
  // Replaying all of a's changes on a new replica gives an equal draft.
  ASSERT_TRUE(other.apply_changes(doc.all_changes()));
  EXPECT_EQ(load_draft(other), loaded);

  // A new message saved over it starts no thread.
  DraftData fresh;
  fresh.subject = "Lunch";
  ASSERT_TRUE(apply_action(doc, act(MailAction::SaveDraft{fresh})));
  loaded = load_draft(doc);
  EXPECT_FALSE(loaded.in_reply_to);
  EXPECT_TRUE(loaded.references.empty());
  // Saving a draft with no thread deletes the stored keys themselves, not just their values.
  EXPECT_FALSE(doc.has({"draft", "in_reply_to"}));
  EXPECT_FALSE(doc.has({"draft", "references"}));

  // Stored values a header could not carry, or that are not a list, load as absent.
  doc.put_string({"draft", "in_reply_to"}, "a b@x");
  doc.put_string({"draft", "references"}, "{not json");
  loaded = load_draft(doc);
  EXPECT_FALSE(loaded.in_reply_to);
  EXPECT_TRUE(loaded.references.empty());

  // Discarding removes them with the rest.
  ASSERT_TRUE(apply_action(doc, act(MailAction::SaveDraft{reply})));
  ASSERT_TRUE(apply_action(doc, act(MailAction::DiscardDraft{})));
  EXPECT_TRUE(doc.keys({"draft"}).empty());
}

TEST(Replicated, StoredInvitationThatFailsTheCheckLoadsAsAbsent) {
  ReplicatedDocument doc("a");
  // Saves an empty draft so the draft map exists, then writes an invitation with no event straight
  // into it, without going through save_draft.
  save_draft(doc, DraftData{});
  doc.put_string({"draft", "calendar_ics"}, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  EXPECT_EQ(load_draft(doc).calendar_ics, std::nullopt);
}

TEST(Replicated, ChangesMergeAcrossReplicas) {
  // Two replicas mark different messages; after exchange both agree.
  ReplicatedDocument a("a"), b("b");
  apply_server_defaults(a, fetched("m1@x"));
  apply_server_defaults(b, fetched("m2@x"));
  ASSERT_TRUE(b.apply_changes(a.all_changes()));
  ASSERT_TRUE(a.apply_changes(b.all_changes()));
  // Each replica got the other's changes after making its own, and the JSON must still match
  // exactly.
  EXPECT_EQ(a.to_json(), b.to_json());
  EXPECT_TRUE(is_present(a, key("m2@x")));
  EXPECT_TRUE(is_present(b, key("m1@x")));
}

}  // namespace
}  // namespace mail
