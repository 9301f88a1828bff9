/*
 * Exercises MailDocument, an ordered store of MessageRecords keyed by stable message id. Upsert
 * adds a record in arrival order or replaces it in place. Each change raises a revision and logs
 * the changed id, so readers can ask what changed since a revision they saw. Per-folder totals and
 * unread counts are kept in step with every change. Folder lists come newest first with ties in
 * arrival order, and Starred is a view over other folders rather than a stored one.
 */
#include "model/document/mail_document.h"

#include <gtest/gtest.h>

#include "model/record/stable_id.h"

namespace mail {
namespace {

// Builds a record whose subject repeats its Message-ID, so list results can be compared as
// subjects. Read and starred default to false and the folder to Inbox.
MessageRecord rec(std::string mid, std::int64_t date, FolderRole folder = FolderRole::Inbox,
                  bool starred = false, bool read = false) {
  MessageRecord r;
  r.message_id = mid;
  r.id = stable_message_id(mid);
  r.subject = mid;
  r.date = date;
  r.folder = folder;
  r.starred = starred;
  r.read = read;
  return r;
}

std::vector<std::string> subjects(const std::vector<const MessageRecord*>& list) {
  std::vector<std::string> out;
  for (auto* r : list) out.push_back(r->subject);
  return out;
}

TEST(MailDocument, UpsertReplacesInPlaceAndKeepsFirstArrivalOrder) {
  MailDocument doc;
  doc.upsert(rec("a@x", 1));
  doc.upsert(rec("b@x", 2));
  // The same message fetched again, written with brackets and spaces.
  auto again = rec("a@x", 1);
  // The id made from the bracketed, padded form equals the one for "a@x", so this upsert replaces
  // the record rather than adding one; the length check of 2 shows it.
  again.id = stable_message_id(" <a@x> ");
  again.subject = "a, replaced";
  doc.upsert(again);
  ASSERT_EQ(doc.len(), 2u);
  EXPECT_EQ(doc.order().front(), stable_message_id("a@x"));
  std::vector<std::string> seen;
  for (const auto& r : doc) seen.push_back(r.subject);
  // Iteration follows arrival order, and the replacement keeps a's first slot.
  EXPECT_EQ(seen, (std::vector<std::string>{"a, replaced", "b@x"}));
}

// Room made for a batch is no change: readers following the document see
// none, and the batch arrives as it would without it, however many batches.
TEST(MailDocument, RoomForABatchChangesNothingAReaderSees) {
  MailDocument doc;
  doc.upsert(rec("a@x", 1));
  const std::uint64_t before = doc.revision();
  // reserve_more only makes room: the revision stays put, and changes_since gives an empty list
  // rather than none.
  doc.reserve_more(1000);
  EXPECT_EQ(doc.revision(), before);
  EXPECT_EQ(doc.changes_since(before), std::vector<Uuid>{});
  EXPECT_EQ(doc.len(), 1u);
  // Twenty batches of 3 after the first record give 61 records. Message k gets date k+2, so m30
  // (batch 10, i 0) has date 32, and m59 is the last to arrive.
  for (int batch = 0; batch < 20; ++batch) {
    doc.reserve_more(3);
    for (int i = 0; i < 3; ++i)
      doc.upsert(rec("m" + std::to_string(batch * 3 + i) + "@x", batch * 3 + i + 2));
  }
  ASSERT_EQ(doc.len(), 61u);
  EXPECT_EQ(doc.order().front(), stable_message_id("a@x"));
  EXPECT_EQ(doc.order().back(), stable_message_id("m59@x"));
  EXPECT_EQ(doc.count_in_folder(FolderRole::Inbox), 61u);
  EXPECT_EQ(doc.get(stable_message_id("m30@x"))->date, 32);
  // Arrival numbers keep rising across a batch boundary: m29 closes batch 9 and m30 opens batch
  // 10.
  EXPECT_LT(doc.arrival(stable_message_id("m29@x")), doc.arrival(stable_message_id("m30@x")));
}

TEST(MailDocument, RevisionGrowsOnEveryChangeAndAcrossDocuments) {
  MailDocument doc;
  auto last = doc.revision();
  // Reports whether the revision rose since the last call and remembers the new value, so each
  // step below is judged on its own.
  auto changed = [&] {
    const bool grew = doc.revision() > last;
    last = doc.revision();
    return grew;
  };
  const auto id = stable_message_id("a@x");
  doc.upsert(rec("a@x", 1));
  EXPECT_TRUE(changed());
  doc.update_read(id, false);  // same value: nothing
  EXPECT_FALSE(changed());
  doc.update_read(id, true);
  EXPECT_TRUE(changed());
  doc.update_folder(id, FolderRole::Inbox);
  EXPECT_FALSE(changed());
  doc.update_folder(id, FolderRole::Archive);
  EXPECT_TRUE(changed());
  EXPECT_TRUE(doc.toggle_starred(id));
  EXPECT_TRUE(changed());
  // toggle_starred returns whether it found the record. A missing id gives false and, like remove
  // of a missing id, leaves the revision where it was.
  EXPECT_FALSE(doc.toggle_starred(stable_message_id("missing@x")));
  EXPECT_FALSE(changed());
  EXPECT_FALSE(doc.remove(stable_message_id("missing@x")));
  EXPECT_FALSE(changed());
  EXPECT_TRUE(doc.remove(id));
  EXPECT_TRUE(changed());
  EXPECT_TRUE(doc.order().empty());

  // A replacement document never shows a revision a reader has seen.
  MailDocument fresh;
  EXPECT_GT(fresh.revision(), last);
}

TEST(MailDocument, RemoveOrTrashMovesThenRemoves) {
  MailDocument doc;
  const auto id = stable_message_id("a@x");
  doc.upsert(rec("a@x", 1));
  // The first call moves a message that is not in Trash into Trash. The second call, made while it
  // is in Trash, removes it.
  doc.remove_or_trash(id);
  ASSERT_NE(doc.get(id), nullptr);
  EXPECT_EQ(doc.get(id)->folder, FolderRole::Trash);
  doc.remove_or_trash(id);
  EXPECT_EQ(doc.get(id), nullptr);
  doc.remove_or_trash(id);  // missing: nothing
  EXPECT_EQ(doc.len(), 0u);
}

TEST(MailDocument, FolderListsAreNewestFirstAndStableAndStarredIsVirtual) {
  MailDocument doc;
  // Inbox dates 30, 20, 20, 10: the two 20s keep arrival order, tie1 before tie2. Starred gathers
  // the starred records in Inbox and Archive but not the one in Trash. old@x and tie2@x are read,
  // so Inbox has 2 unread and Starred has 1 (archived-star).
  doc.upsert(rec("old@x", 10, FolderRole::Inbox, true, true));
  doc.upsert(rec("tie1@x", 20));
  doc.upsert(rec("new@x", 30));
  doc.upsert(rec("tie2@x", 20, FolderRole::Inbox, false, true));
  doc.upsert(rec("trashed-star@x", 40, FolderRole::Trash, true));
  doc.upsert(rec("archived-star@x", 5, FolderRole::Archive, true));
  EXPECT_EQ(subjects(doc.messages_in_folder(FolderRole::Inbox)),
            (std::vector<std::string>{"new@x", "tie1@x", "tie2@x", "old@x"}));
  EXPECT_EQ(subjects(doc.messages_in_folder(FolderRole::Starred)),
            (std::vector<std::string>{"old@x", "archived-star@x"}));
  EXPECT_EQ(doc.count_in_folder(FolderRole::Inbox), 4u);
  EXPECT_EQ(doc.unread_in_folder(FolderRole::Inbox), 2u);
  EXPECT_EQ(doc.count_in_folder(FolderRole::Starred), 2u);
  EXPECT_EQ(doc.unread_in_folder(FolderRole::Starred), 1u);
  EXPECT_EQ(doc.count_in_folder(FolderRole::Trash), 1u);
  EXPECT_EQ(doc.count_in_folder(FolderRole::Junk), 0u);
}

TEST(MailDocument, CountsKeptWithEveryChangeMatchACountOfTheRecords) {
  MailDocument doc;
  // Recounts every folder role from the records themselves with in_folder and compares the result
  // to the counts the document keeps. Each step below therefore checks the bookkeeping done by
  // that one change.
  auto expect_counted = [&](const char* step) {
    for (FolderRole role : all_folder_roles) {
      std::size_t total = 0, unread = 0;
      for (const MessageRecord& r : doc) {
        total += in_folder(r, role) ? 1 : 0;
        unread += in_folder(r, role) && !r.read ? 1 : 0;
      }
      EXPECT_EQ(doc.count_in_folder(role), total) << step << " " << folder_key(role);
      EXPECT_EQ(doc.unread_in_folder(role), unread) << step << " " << folder_key(role);
    }
  };
  doc.upsert(rec("a@x", 1));
  doc.upsert(rec("b@x", 2, FolderRole::Inbox, true));
  doc.upsert(rec("c@x", 3, FolderRole::Sent, false, true));
  expect_counted("inserted");
  // Replacing a with a starred, read record in Archive must take it out of Inbox's counts and add
  // it to Archive's and Starred's.
  doc.upsert(rec("a@x", 1, FolderRole::Archive, true, true));
  expect_counted("replaced");
  doc.update_read(stable_message_id("b@x"), true);
  expect_counted("read");
  doc.toggle_starred(stable_message_id("c@x"));
  expect_counted("starred");
  doc.update_folder(stable_message_id("b@x"), FolderRole::Trash);
  expect_counted("moved to Trash");
  doc.remove(stable_message_id("a@x"));
  expect_counted("removed");
}

TEST(MailDocument, ChangesSinceARevisionNameTheChangedIdsOnlyForThisDocument) {
  MailDocument doc;
  const std::uint64_t empty = doc.revision();
  doc.upsert(rec("a@x", 1));
  const std::uint64_t one = doc.revision();
  doc.upsert(rec("b@x", 2));
  doc.update_read(stable_message_id("a@x"), true);
  doc.remove(stable_message_id("b@x"));
  // Since revision one: b inserted, a marked read, b removed. Each change logs its id in order, so
  // b appears twice.
  const std::vector<Uuid> since_one{stable_message_id("b@x"), stable_message_id("a@x"),
                                    stable_message_id("b@x")};
  EXPECT_EQ(doc.changes_since(one), since_one);
  // From the empty document's revision the list also holds a's insertion, giving four entries.
  EXPECT_EQ(doc.changes_since(empty)->size(), 4u);
  EXPECT_EQ(doc.changes_since(doc.revision()), std::vector<Uuid>{});
  MailDocument other;
  other.upsert(rec("c@x", 1));
  // For a revision this document never issued, changes_since returns no answer at all rather than
  // an empty list, whichever document issued it.
  EXPECT_FALSE(doc.changes_since(other.revision()));
  EXPECT_FALSE(other.changes_since(one));
  // renew_revision moves the document onto a fresh revision, so revisions issued before it get no
  // answer.
  doc.renew_revision();
  EXPECT_FALSE(doc.changes_since(one)) << "a document kept aside is read again";
  doc.upsert(rec("d@x", 0));
  // Arrival follows upsert order, not date: d@x with date 0 arrives after a@x. A removed id reads
  // arrival 0.
  EXPECT_LT(doc.arrival(stable_message_id("a@x")), doc.arrival(stable_message_id("d@x")));
  EXPECT_EQ(doc.arrival(stable_message_id("b@x")), 0u) << "removed";
}

TEST(FolderRole, KeysNamesAndMailboxes) {
  // Keys are case-sensitive and the empty key parses to nothing. Every role's key round-trips,
  // Starred maps to the INBOX mailbox, and folder_from_byte(7) gives no folder.
  EXPECT_EQ(parse_folder_key("archive"), FolderRole::Archive);
  EXPECT_EQ(parse_folder_key("Archive"), std::nullopt);
  EXPECT_EQ(parse_folder_key(""), std::nullopt);
  for (auto role : all_folder_roles) EXPECT_EQ(parse_folder_key(folder_key(role)), role);
  EXPECT_EQ(folder_imap_mailbox(FolderRole::Starred), "INBOX");
  EXPECT_EQ(folder_display_name(FolderRole::Junk), "Junk");
  EXPECT_EQ(folder_from_byte(7), std::nullopt);
}

TEST(Uuid, TextRoundTrip) {
  // to_string writes lower-case hex. parse accepts upper case, but rejects a text one digit short
  // and one with the first hyphen missing.
  const Uuid id = Uuid::random_v4();
  EXPECT_EQ(Uuid::parse(id.to_string()), id);
  EXPECT_EQ(Uuid::parse("00112233-4455-6677-8899-AABBCCDDEEFF")->to_string(),
            "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(Uuid::parse("00112233-4455-6677-8899-aabbccddeef"), std::nullopt);
  EXPECT_EQ(Uuid::parse("0011223344556677-8899-aabbccddeeff"), std::nullopt);
}

}  // namespace
}  // namespace mail

namespace mail {
namespace {

// Removals anywhere in the order move the records after them: every id
// still finds its own record, and ids removed find none, through arrivals,
// removals and ids coming back.
TEST(MailDocument, EveryIdFindsItsRecordThroughRemovalsAnywhere) {
  MailDocument doc;
  std::vector<std::string> expected;  // message ids in document order
  // The fixed seed makes the random rounds below the same on every run.
  std::uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  // Requires the same length as expected, every id resolving to a record that carries that id, and
  // order() matching expected position by position.
  auto check = [&](const std::string& step) {
    ASSERT_EQ(doc.len(), expected.size()) << step;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const Uuid id = stable_message_id(expected[i]);
      const MessageRecord* r = doc.get(id);
      ASSERT_NE(r, nullptr) << step << " " << expected[i];
      EXPECT_EQ(r->id, id) << step;
      EXPECT_EQ(doc.order()[i], id) << step;
    }
  };
  for (int i = 0; i < 300; ++i) {
    expected.push_back("m" + std::to_string(i) + "@x");
    doc.upsert(rec(expected.back(), i));
  }
  check("filled");
  // Removes at the front, then at 298 (the last slot once the count has dropped from 300 to 299),
  // then at 150 in the middle, checking after each.
  for (const std::size_t at : {std::size_t{0}, std::size_t{299} - 1, std::size_t{150}}) {
    const std::string gone = expected[at];
    EXPECT_TRUE(doc.remove(stable_message_id(gone)));
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
    EXPECT_EQ(doc.get(stable_message_id(gone)), nullptr);
    check("removed at " + std::to_string(at));
  }
  for (int round = 0; round < 200; ++round) {
    // When the draw is a multiple of three, or nothing is left, brings in one of 50 "back" ids;
    // otherwise removes a record at a random position. An id is only upserted while absent, so
    // expected stays in arrival order.
    if (next() % 3 == 0 || expected.empty()) {
      expected.push_back("back" + std::to_string(next() % 50) + "@x");
      if (doc.get(stable_message_id(expected.back())) != nullptr) {
        expected.pop_back();  // already there: a replacement keeps its place
        continue;
      }
      doc.upsert(rec(expected.back(), round));
    } else {
      const std::size_t at = next() % expected.size();
      EXPECT_TRUE(doc.remove(stable_message_id(expected[at])));
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
    }
    check("round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace mail
