// The account's mail store: what goes in comes out, flags and removals,
// search, counts, and files that cannot be used kept aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/store/mail_store.h"
#include "engine/store/schema.h"
#include "engine/store/store_path.h"
#include "message/reading/list_record.h"
#include "message/reading/record_builder.h"
#include "model/record/list_only.h"

namespace mail::store {
namespace {

namespace fs = std::filesystem;

// Fixture that gives each test its own folder, named by process id and test name so parallel runs
// never share files. The store file sits one level deeper, so opening must create its parent
// folder. The folder is removed before and after each test.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zarn-store-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    file_ = dir_ / "sub" / "alice%40example.org.sqlite";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_, file_;
};

// Builds a message whose date is 1000 + uid, so a higher uid is always newer. Its body text holds
// the uid and the word gardening for the search tests, its id is a fresh random one, and its
// location is the given mailbox, 77 and the uid.
StoredMessage message(std::uint32_t uid, std::string subject, bool seen = false,
                      std::string mailbox = "INBOX") {
  StoredMessage m;
  m.record.subject = std::move(subject);
  m.record.from = {"bob@example.org", "Bob Builder"};
  m.record.to = {{"alice@example.org", std::nullopt}};
  m.record.text = "Body of message " + std::to_string(uid) + " about gardening";
  m.record.message_id = "m" + std::to_string(uid) + "@example.org";
  m.record.references = {"a@x", "b@x"};
  m.record.in_reply_to = "b@x";
  m.record.id = Uuid::random_v4();
  m.record.date = 1000 + uid;
  m.record.read = seen;
  m.record.location = {std::move(mailbox), 77, uid};
  m.raw = "Subject: x\r\n\r\nbody\r\n";
  return m;
}

TEST_F(StoreTest, MessagesComeBackAsTheyWentInNewestFirstWithTheirLocation) {
  auto store = MailStore::open(file_);
  ASSERT_TRUE(store) << store.error().message;
  // Stored out of date order; newest must sort by date, giving uid 3 and then uid 2.
  std::vector<StoredMessage> in = {message(1, "one"), message(3, "three", true), message(2, "two")};
  in[1].record.html = "<p>three</p>";
  in[1].record.cc = {{"carol@example.org", "Carol"}};
  in[1].record.attachments = {{"a.pdf", "application/pdf", {}, std::nullopt, 1234, false}};
  // Folder state for INBOX with uidvalidity 77 and further counters; it must come back equal.
  FolderState state{"INBOX", FolderRole::Inbox, 77, 9, 4, 1, 555};
  ASSERT_TRUE(store->put_messages(in, state));

  auto newest = store->newest("INBOX", 2);
  ASSERT_TRUE(newest);
  ASSERT_EQ(newest->size(), 2u);
  MessageRecord expected = in[1].record;
  // Attachment contents do not come back with the record, so the expectation clears them.
  expected.attachments[0].content.clear();
  EXPECT_EQ((*newest)[0], expected);
  EXPECT_EQ((*newest)[1], in[2].record);
  EXPECT_EQ(store->folder("INBOX")->value(), state);
  EXPECT_FALSE(store->folder("Sent")->has_value());

  // Storing a UID again replaces it (and its search entry).
  std::vector<StoredMessage> again = {message(3, "three again")};
  // Passing nullopt as the folder state stores the messages without touching the folder row.
  ASSERT_TRUE(store->put_messages(again, std::nullopt));
  EXPECT_EQ((*store->uids("INBOX")), (std::vector<std::uint32_t>{1, 2, 3}));
  // The old subject's search entry is replaced, so "three" finds exactly one message, the new one.
  EXPECT_TRUE(store->search("three", 10)->size() == 1);
  EXPECT_EQ((*store->search("three", 10))[0].subject, "three again");
}

TEST_F(StoreTest, TheListReadsWhatListOnlyMakesWholeOrInChunks) {
  auto store = MailStore::open(file_);
  ASSERT_TRUE(store) << store.error().message;
  std::string long_text;
  while (long_text.size() < 1000) long_text += "Grüße aus Köln, ";
  const std::vector<std::string> texts = {
      "", "short", "\n\n  \t\r\nAfter blank lines", long_text, "\n\n" + long_text, " \n \n"};
  std::vector<StoredMessage> in;
  for (std::uint32_t uid = 1; uid <= 7; ++uid) {
    in.push_back(message(uid, "subject " + std::to_string(uid)));
    // uid % 6 cycles through the texts: uid 6 gets the empty one, and uids 1 and 7 get "short".
    in.back().record.text = texts[uid % texts.size()];
  }
  in[3].record.html = "<p>kept out of the list</p>";
  ASSERT_TRUE(store->put_messages(in, std::nullopt));

  auto listed = store->list_records("INBOX");
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const MessageRecord& got = (*listed)[in.size() - 1 - i];  // newest first
    EXPECT_EQ(got, list_only(in[i].record)) << "uid " << i + 1;
    EXPECT_TRUE(got.references.empty());
  }
  // Chunk 0 is treated as 1. The callback count is ceil(7 / max(chunk, 1)): 7 calls for 0 or 1, 3
  // calls for chunk 3 (3 + 3 + 1), and 1 call for 7 or 100.
  for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{7},
                            std::size_t{100}}) {
    std::vector<MessageRecord> all;
    std::size_t calls = 0;
    auto read = store->list_records_in_chunks("INBOX", chunk, [&](std::vector<MessageRecord> part) {
      EXPECT_LE(part.size(), std::max<std::size_t>(chunk, 1));
      ++calls;
      for (MessageRecord& m : part) all.push_back(std::move(m));
      return true;
    });
    ASSERT_TRUE(read) << chunk;
    EXPECT_EQ(all, *listed) << "chunk " << chunk;
    EXPECT_EQ(calls, (in.size() + std::max<std::size_t>(chunk, 1) - 1) / std::max<std::size_t>(chunk, 1))
        << "chunk " << chunk;
  }
  // The taker can stop the read.
  std::size_t taken = 0;
  // Returning false after the first part ends the read early, and the read still reports success.
  ASSERT_TRUE(store->list_records_in_chunks("INBOX", 2, [&](std::vector<MessageRecord> part) {
    taken += part.size();
    return false;
  }));
  EXPECT_EQ(taken, 2u);
}

TEST_F(StoreTest, FlagsChangeOnlyWhereTheyDifferAndRemovalsLeaveTheSearch) {
  auto store = MailStore::open(file_);
  ASSERT_TRUE(store);
  std::vector<StoredMessage> in = {message(1, "one"), message(2, "two", true), message(3, "three")};
  ASSERT_TRUE(store->put_messages(in, std::nullopt));
  // uid 1 already matches, uids 2 and 3 differ, and uid 9 is not stored, so only 2 and 3 are
  // reported as changed.
  std::vector<FlagState> flags = {{1, false, false}, {2, false, false}, {3, true, true}, {9, true, false}};
  auto changed = store->set_flags("INBOX", flags);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(*store->flags("INBOX", 2, 3), (std::vector<FlagState>{{2, false, false}, {3, true, true}}));

  // remove returns the ids of the messages actually removed; uid 42 is absent and skipped.
  std::vector<std::uint32_t> gone = {1, 3, 42};
  EXPECT_EQ(store->remove("INBOX", gone).value(),
            (std::vector<Uuid>{in[0].record.id, in[2].record.id}));
  std::vector<std::uint32_t> wanted = {2, 3};
  auto left = store->records("INBOX", wanted);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->front().id, in[1].record.id);
  EXPECT_EQ(*store->ids("INBOX"), std::vector<Uuid>{in[1].record.id});
  EXPECT_EQ(*store->uids("INBOX"), (std::vector<std::uint32_t>{2}));
  // Removed messages leave the search index, while the remaining uid 2 still matches its body
  // word.
  EXPECT_TRUE(store->search("one", 10)->empty());
  EXPECT_EQ(store->search("gardening", 10)->size(), 1u);
}

TEST_F(StoreTest, SearchFindsSubjectPeopleAndTextByWordPrefixes) {
  auto store = MailStore::open(file_);
  ASSERT_TRUE(store);
  // The third message is in Archive: search spans every mailbox, and the gardening case shows
  // results come newest first.
  std::vector<StoredMessage> in = {message(1, "Quarterly report"), message(2, "Lunch"),
                                   message(3, "Café plans", false, "Archive")};
  in[1].record.from = {"zoe@example.org", "Zoë Quinn"};
  ASSERT_TRUE(store->put_messages(in, std::nullopt));
  struct Case {
    std::string query;
    std::vector<std::string> subjects;
  } cases[] = {
      {"quarter", {"Quarterly report"}},
      {"zoe", {"Lunch"}},                      // a name without its diacritics
      {"cafe", {"Café plans"}},
      {"message 2", {"Lunch"}},                // every word must match
      {"gardening", {"Café plans", "Lunch", "Quarterly report"}},
      {"\"unbalanced", {}},                    // quotes are words, not syntax
      {"   ", {}},
  };
  for (const auto& c : cases) {
    auto found = store->search(c.query, 10);
    ASSERT_TRUE(found) << c.query << ": " << found.error().message;
    std::vector<std::string> subjects;
    for (const auto& r : *found) subjects.push_back(r.subject);
    EXPECT_EQ(subjects, c.subjects) << c.query;
  }
}

TEST_F(StoreTest, ResetFolderDropsItsMessagesOnly) {
  auto store = MailStore::open(file_);
  ASSERT_TRUE(store);
  std::vector<StoredMessage> in = {message(1, "inbox"), message(1, "archived", false, "Archive")};
  ASSERT_TRUE(store->put_messages(in, std::nullopt));
  // Reset brings a new uidvalidity of 78 and empties INBOX only; the Archive message with the same
  // uid stays.
  ASSERT_TRUE(store->reset_folder({"INBOX", FolderRole::Inbox, 78}));
  EXPECT_TRUE(store->uids("INBOX")->empty());
  EXPECT_EQ(store->uids("Archive")->size(), 1u);
  EXPECT_EQ(store->folder("INBOX")->value().uidvalidity, 78u);
}

TEST_F(StoreTest, CountsPerMailbox) {
  auto store = MailStore::open(file_);
  ASSERT_TRUE(store);
  std::vector<StoredMessage> in = {message(1, "a"), message(2, "b", true), message(3, "c")};
  in[2].record.starred = true;
  // With uid 3's raw cleared, bodies counts 2 of 3; unread counts uids 1 and 3, and flagged counts
  // uid 3.
  in[2].raw.clear();
  // The last FolderState field, 99, comes back as last_sync.
  ASSERT_TRUE(store->put_messages(in, FolderState{"INBOX", FolderRole::Inbox, 77, 0, 4, 1, 99}));
  ASSERT_TRUE(store->put_folder({"Sent", FolderRole::Sent, 5}));
  auto counts = store->counts();
  ASSERT_TRUE(counts);
  ASSERT_EQ(counts->size(), 2u);
  EXPECT_EQ((*counts)[0].mailbox, "INBOX");
  EXPECT_EQ((*counts)[0].messages, 3);
  EXPECT_EQ((*counts)[0].unread, 2);
  EXPECT_EQ((*counts)[0].flagged, 1);
  EXPECT_EQ((*counts)[0].bodies, 2);
  EXPECT_EQ((*counts)[0].last_sync, 99);
  // A folder with no messages still gets a count row, with zeros.
  EXPECT_EQ((*counts)[1].messages, 0);
}

TEST_F(StoreTest, ReopenedStoreKeepsItsMailAndIsReadableByAReader) {
  {
    auto store = MailStore::open(file_);
    ASSERT_TRUE(store);
    std::vector<StoredMessage> in = {message(5, "kept")};
    ASSERT_TRUE(store->put_messages(in, std::nullopt));
  }
  // A read-only open sees what the closed writer stored; on a missing file it fails instead of
  // creating one.
  auto reader = MailStore::open_read_only(file_);
  ASSERT_TRUE(reader) << reader.error().message;
  EXPECT_EQ(reader->newest("INBOX", 10)->at(0).subject, "kept");
  auto store = MailStore::open(file_);
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->kept_aside());
  EXPECT_EQ(store->uids("INBOX")->size(), 1u);
  EXPECT_FALSE(MailStore::open_read_only(dir_ / "none.sqlite"));
}

TEST_F(StoreTest, DamagedOrNewerStoresAreKeptAsideAndReplaced) {
  // Each case damages a filled store and reopens it. The store must move the bad file aside,
  // report where it went, and start empty and writable. The default check reads the schema; a
  // single overwritten page is found only with OpenCheck::EveryPage.
  struct Case {
    std::string name;
    void (*damage)(const fs::path&);
    OpenCheck check = OpenCheck::Schema;
  } cases[] = {
      {"truncated",
       [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 3); }},
      {"garbage",
       [](const fs::path& f) {
         std::ofstream(f, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
       }},
      {"newer schema",
       [](const fs::path& f) {
         auto db = Database::open(f, true);
         ASSERT_TRUE(db);
         ASSERT_TRUE(db->exec("PRAGMA user_version = 99"));
       }},
      // Found only by reading every page.
      {"page overwritten",
       [](const fs::path& f) {
         std::fstream file(f, std::ios::binary | std::ios::in | std::ios::out);
         // A page-aligned offset in the middle of the file, size / 4096 / 2 * 4096: for a 40-page
         // file that is 81920.
         file.seekp(static_cast<std::streamoff>(fs::file_size(f) / 4096 / 2 * 4096));
         file << std::string(4096, 'x');
       },
       OpenCheck::EveryPage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, so the previous case's kept-aside file does not
    // count.
    fs::remove_all(dir_);
    {
      auto store = MailStore::open(file_);
      ASSERT_TRUE(store);
      std::vector<StoredMessage> in;
      // 200 messages make the file span many pages, so both the truncation and the page overwrite
      // hit data.
      for (std::uint32_t uid = 1; uid <= 200; ++uid) in.push_back(message(uid, "s"));
      ASSERT_TRUE(store->put_messages(in, std::nullopt));
      ASSERT_TRUE(store->put_folder({"INBOX", FolderRole::Inbox, 77}));
    }
    // Checkpointed by the close: the damage lands in the main file.
    c.damage(file_);
    auto store = MailStore::open(file_, c.check);
    ASSERT_TRUE(store) << store.error().message;
    ASSERT_TRUE(store->kept_aside());
    EXPECT_TRUE(fs::exists(*store->kept_aside()));
    EXPECT_TRUE(store->uids("INBOX")->empty());
    std::vector<StoredMessage> in = {message(1, "fresh")};
    EXPECT_TRUE(store->put_messages(in, std::nullopt));
  }
}

TEST_F(StoreTest, RawMessagesPastTheCapGoOldestFirstAndTheirListFieldsStay) {
  auto store = MailStore::open(file_);
  ASSERT_TRUE(store);
  // The cap is 250 bytes and each of the five raw bodies is 100, so only the two newest by date,
  // uids 4 and 5, fit, at 200 bytes.
  store->set_raw_cap(250);
  std::vector<StoredMessage> in;
  for (std::uint32_t uid = 1; uid <= 5; ++uid) {
    in.push_back(message(uid, "note " + std::to_string(uid)));
    in.back().raw = std::string(100, static_cast<char>('a' + uid));
  }
  // Put newest first, as a sync does: the order of dates decides, not of arrival.
  std::reverse(in.begin(), in.end());
  ASSERT_TRUE(store->put_messages(in, FolderState{"INBOX", FolderRole::Inbox, 77}));
  EXPECT_EQ(store->raw_bytes().value(), 200);
  for (std::uint32_t uid = 1; uid <= 5; ++uid)
    EXPECT_EQ(store->raw("INBOX", uid).value().has_value(), uid >= 4) << uid;
  // Only the raw bodies were dropped: the subject, text and search entries of uids 1 to 3 remain.
  auto listed = store->newest("INBOX", 10);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 5u);
  EXPECT_EQ(listed->back().subject, "note 1");
  EXPECT_EQ(listed->back().text, "Body of message 1 about gardening");
  EXPECT_EQ(store->search("gardening", 10)->size(), 5u);
  EXPECT_EQ(store->counts()->at(0).bodies, 2);

  // Replaced and removed messages are counted out again.
  ASSERT_TRUE(store->put_messages(std::span(in).first(1), std::nullopt));
  // After the reverse, in[0] is uid 5. Storing it again replaces its 100 bytes instead of adding
  // them, so the total stays 200; removing uid 4 then takes off 100.
  EXPECT_EQ(store->raw_bytes().value(), 200);
  const std::uint32_t fourth = 4;
  ASSERT_TRUE(store->remove("INBOX", std::span(&fourth, 1)));
  EXPECT_EQ(store->raw_bytes().value(), 100);

  // The old message opened again keeps its body; the others make room.
  EXPECT_TRUE(store->put_raw("INBOX", 1, std::string(200, 'z')).value());
  // uid 1's 200 bytes plus uid 5's 100 exceed 250, so uid 5 loses its body even though it is
  // newer, leaving 200 bytes.
  EXPECT_EQ(store->raw("INBOX", 1).value(), std::string(200, 'z'));
  EXPECT_FALSE(store->raw("INBOX", 5).value());
  EXPECT_EQ(store->raw_bytes().value(), 200);
  // put_raw reports false for a uid that is not stored, and stores nothing.
  EXPECT_FALSE(store->put_raw("INBOX", 99, "x").value());
}

// A message kept cut at the size cap is read whole only once the whole
// message came back: its text and its search entry are then the whole one's.
TEST_F(StoreTest, AMessageKeptInPartIsReadWholeOnceTheWholeMessageIsPut) {
  auto store = MailStore::open(file_);
  ASSERT_TRUE(store);
  const std::string whole =
      "From: Bob <bob@example.org>\r\nSubject: Long one\r\nMessage-ID: <long@example.org>\r\n"
      "\r\nThe opening words.\r\n" + std::string(300, 'x') + "\r\nThe closing zeppelin.\r\n";
  std::vector<StoredMessage> in = {message(1, "Long one"), message(2, "short one")};
  // Only the first 200 bytes are kept and complete is false, so the closing line is neither stored
  // nor searchable.
  in[0].raw = whole.substr(0, 200);
  in[0].complete = false;
  in[0].record.text = "The opening words.";
  ASSERT_TRUE(store->put_messages(in, FolderState{"INBOX", FolderRole::Inbox, 77}));
  const Uuid cut = in[0].record.id;
  EXPECT_TRUE(store->needs_whole(cut).value());
  EXPECT_FALSE(store->needs_whole(in[1].record.id).value());
  EXPECT_FALSE(store->needs_whole(Uuid::random_v4()).value());
  EXPECT_TRUE(store->search("zeppelin", 5)->empty());

  // The whole bytes replace the cut ones, and the text and search entry are then read from them,
  // not from the record put first.
  ASSERT_TRUE(store->put_raw("INBOX", 1, whole).value());
  EXPECT_FALSE(store->needs_whole(cut).value());
  const auto read = store->message(cut).value();
  ASSERT_TRUE(read);
  EXPECT_NE(read->text.find("The closing zeppelin."), std::string::npos);
  EXPECT_EQ(read->subject, "Long one");
  ASSERT_EQ(store->search("zeppelin", 5)->size(), 1u);
  EXPECT_EQ(store->search("zeppelin", 5)->front().id, cut);
  EXPECT_EQ(store->search("gardening", 5)->size(), 1u);  // the other message's entry stays
}

TEST_F(StoreTest, AFullFileRefusesTheWriteAsFullAndKeepsWhatWasStored) {
  // Counts the messages in batches the store accepted, for comparison after the refused one.
  std::int64_t kept = 0;
  {
    auto store = MailStore::open(file_);
    ASSERT_TRUE(store);
    // A 256 KiB limit with batches of 10 raw bodies of 8000 bytes each, so after a few batches a
    // write must fail, with the Full kind rather than another error.
    ASSERT_TRUE(store->limit_file_size(256 * 1024));
    std::optional<StoreError> refused;
    for (std::uint32_t batch = 0; batch < 100 && !refused; ++batch) {
      std::vector<StoredMessage> in;
      for (std::uint32_t i = 1; i <= 10; ++i) {
        in.push_back(message(batch * 10 + i, "big"));
        in.back().raw = std::string(8000, 'r');
      }
      auto put = store->put_messages(in, FolderState{"INBOX", FolderRole::Inbox, 77, 0, 0,
                                                    batch * 10 + 1, 0});
      if (put) kept += 10;
      else refused = put.error();
    }
    ASSERT_TRUE(refused) << "the limit never stopped a write";
    EXPECT_EQ(refused->kind, DbErrorKind::Full) << refused->message;
    ASSERT_GT(kept, 0);
    // Still readable, and the failed batch left nothing half written.
    EXPECT_EQ(static_cast<std::int64_t>(store->uids("INBOX")->size()), kept);
  }
  // Reopened after the refusal, the file is not treated as damaged and holds exactly the accepted
  // batches' bodies: kept * 8000 bytes.
  auto store = MailStore::open(file_);
  ASSERT_TRUE(store) << store.error().message;
  EXPECT_FALSE(store->kept_aside());
  EXPECT_EQ(static_cast<std::int64_t>(store->uids("INBOX")->size()), kept);
  EXPECT_EQ(store->raw_bytes().value(), kept * 8000);
}

// Builds a queued change carrying a copy of the message record, with the wanted read and starred
// flags and a target role.
PendingChange change(PendingKind kind, const StoredMessage& m, bool read, bool starred,
                     FolderRole target = FolderRole::Inbox) {
  PendingChange c;
  c.kind = kind;
  c.message = m.record;
  c.message.read = read;
  c.message.starred = starred;
  c.target = target;
  return c;
}

TEST_F(StoreTest, QueuedChangesActLocallyAtOnceAndKeepTheirOrderAcrossAReopen) {
  std::vector<StoredMessage> in = {message(1, "one"), message(2, "two"), message(3, "three")};
  {
    auto store = MailStore::open(file_);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->put_messages(in, FolderState{"INBOX", FolderRole::Inbox, 77}));
    ASSERT_TRUE(store->queue_change(change(PendingKind::Flags, in[0], true, false)));
    ASSERT_TRUE(store->queue_change(change(PendingKind::Move, in[1], false, false,
                                           FolderRole::Archive)));
    ASSERT_TRUE(store->queue_change(change(PendingKind::Purge, in[2], false, false)));
    // A later whole flag state replaces the first one: nothing came between.
    ASSERT_TRUE(store->queue_change(change(PendingKind::Flags, in[0], true, true)));
    // The second flag change for in[0] replaced the first, so three entries remain.
    EXPECT_EQ(store->pending_count().value(), 3);
  }
  auto store = MailStore::open(file_);
  ASSERT_TRUE(store);
  auto queue = store->pending_changes().value();
  ASSERT_EQ(queue.size(), 3u);
  // The replacing change goes to the end of the queue: Move, then Purge, then the Flags change.
  EXPECT_EQ(queue[0].kind, PendingKind::Move);
  EXPECT_EQ(queue[0].target, FolderRole::Archive);
  EXPECT_EQ(queue[1].kind, PendingKind::Purge);
  EXPECT_EQ(queue[2].kind, PendingKind::Flags);
  EXPECT_TRUE(queue[2].message.read && queue[2].message.starred);
  // What a replay needs came back whole.
  EXPECT_EQ(queue[2].message.id, in[0].record.id);
  EXPECT_EQ(queue[2].message.message_id, in[0].record.message_id);
  EXPECT_EQ(queue[2].message.location, in[0].record.location);
  EXPECT_EQ(queue[2].message.subject, "one");
  EXPECT_LT(queue[0].seq, queue[1].seq);

  // The stored messages show the changes: read and starred, moved, purged.
  auto one = store->records("INBOX", std::vector<std::uint32_t>{1, 2, 3}).value();
  ASSERT_EQ(one.size(), 2u);
  EXPECT_TRUE(one[0].read && one[0].starred);
  EXPECT_EQ(one[1].folder, FolderRole::Archive);
  EXPECT_TRUE(store->search("three", 10)->empty());

  // A flag change with another change after it is not replaced.
  ASSERT_TRUE(store->queue_change(change(PendingKind::Flags, in[1], true, false)));
  ASSERT_TRUE(store->queue_change(change(PendingKind::Move, in[1], true, false, FolderRole::Trash)));
  ASSERT_TRUE(store->queue_change(change(PendingKind::Flags, in[1], false, false)));
  EXPECT_EQ(store->pending_count().value(), 6);

  // count_attempt raises one entry's attempt count and returns it; forget_change removes the
  // entry, so the queue then starts at the next seq.
  EXPECT_EQ(store->count_attempt(queue[0].seq).value(), 1);
  EXPECT_EQ(store->count_attempt(queue[0].seq).value(), 2);
  ASSERT_TRUE(store->forget_change(queue[0].seq));
  EXPECT_EQ(store->pending_changes()->front().seq, queue[1].seq);
}

TEST_F(StoreTest, TheServersFlagsDoNotOverwriteALocalChangeOnItsWay) {
  auto store = MailStore::open(file_);
  ASSERT_TRUE(store);
  std::vector<StoredMessage> in = {message(1, "one"), message(2, "two")};
  ASSERT_TRUE(store->put_messages(in, std::nullopt));
  auto seq = store->queue_change(change(PendingKind::Flags, in[0], true, true));
  ASSERT_TRUE(seq);
  // What the server said before the change reached it: unread, unstarred.
  std::vector<FlagState> server = {{1, false, false}, {2, true, false}};
  // uid 1 has a queued flag change, so the server's state for it is skipped and only uid 2
  // changes.
  EXPECT_EQ(store->set_flags("INBOX", server).value(), (std::vector<std::uint32_t>{2}));
  std::vector<StoredMessage> fetched = {message(1, "one")};
  // Storing the fetched message again also keeps the local flags while the change is queued.
  ASSERT_TRUE(store->put_messages(fetched, std::nullopt));
  auto kept = store->records("INBOX", std::vector<std::uint32_t>{1}).value();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].read && kept[0].starred);
  // Once confirmed, the server's flags count again.
  ASSERT_TRUE(store->forget_change(*seq));
  // With the change forgotten, the same server flags now differ from the stored ones for uid 1.
  EXPECT_EQ(store->set_flags("INBOX", server).value(), (std::vector<std::uint32_t>{1}));
}

// A message with its list fields only, as the list's pass of a sync stores it.
StoredMessage listed(std::uint32_t uid, std::string subject) {
  // Text and raw are cleared, complete is false and body_pending is true, so the message waits for
  // its body.
  StoredMessage m = message(uid, std::move(subject));
  m.record.text.clear();
  m.raw.clear();
  m.complete = false;
  m.body_pending = true;
  return m;
}

TEST_F(StoreTest, AListedMessageIsShownAtOnceAndItsBodyFilledInLater) {
  auto store = MailStore::open(file_);
  ASSERT_TRUE(store);
  std::vector<StoredMessage> in = {listed(1, "Seeds"), listed(2, "Roses"), listed(3, "Weeds")};
  in[1].record.read = true;
  ASSERT_TRUE(store->put_messages(in, FolderState{"INBOX", FolderRole::Inbox, 77}));
  // Pending bodies are listed newest first by date.
  EXPECT_EQ(store->pending_bodies("INBOX").value(), (std::vector<std::uint32_t>{3, 2, 1}));
  auto rows = store->list_records("INBOX").value();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].subject, "Roses");
  EXPECT_TRUE(rows[1].read);
  EXPECT_TRUE(rows[1].text.empty());
  // Not readable yet: opening it fetches it; nothing of it is searchable.
  EXPECT_TRUE(store->needs_whole(in[1].record.id).value());
  EXPECT_TRUE(store->search("gardening", 5)->empty());
  // List-only messages have no raw bytes, so both bodies and raw_bytes are zero.
  EXPECT_EQ(store->counts()->at(0).bodies, 0);
  EXPECT_EQ(store->raw_bytes().value(), 0);

  // The bodies of 2 and 3 (and of 9, which is not stored): filled in, flags
  // as stored (the server's flags are synced on their own).
  std::vector<StoredMessage> bodies = {message(3, "Weeds"), message(2, "Roses"),
                                       message(9, "Gone")};
  // The fetched body says unread, but fill_bodies keeps the stored read flag.
  bodies[1].record.read = false;
  AttachmentRecord pdf;
  pdf.filename = "seeds.pdf";
  pdf.content_type = "application/pdf";
  pdf.size = 1234;
  bodies[1].record.attachments = {pdf};
  // The whole message's sender where the list's header block lost it (a
  // server answers a damaged block's fields as it reads them).
  bodies[0].record.from = {"carol@example.org", "Carol"};
  // Returns the filled uids in ascending order; uid 9 is not stored and is skipped.
  EXPECT_EQ(store->fill_bodies("INBOX", bodies).value(), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(store->message(in[2].record.id).value()->from,
            (Address{"carol@example.org", "Carol"}));
  EXPECT_EQ(store->message(in[2].record.id).value()->subject, "Weeds");
  EXPECT_EQ(store->pending_bodies("INBOX").value(), (std::vector<std::uint32_t>{1}));
  auto roses = store->message(in[1].record.id).value();
  ASSERT_TRUE(roses);
  EXPECT_EQ(roses->text, "Body of message 2 about gardening");
  EXPECT_TRUE(roses->read);
  ASSERT_EQ(roses->attachments.size(), 1u);
  EXPECT_EQ(roses->attachments[0].filename, "seeds.pdf");
  EXPECT_FALSE(store->needs_whole(in[1].record.id).value());
  EXPECT_TRUE(store->needs_whole(in[0].record.id).value());
  EXPECT_EQ(store->search("gardening", 5)->size(), 2u);
  EXPECT_EQ(store->counts()->at(0).bodies, 2);
  EXPECT_EQ(store->raw_bytes().value(), static_cast<std::int64_t>(2 * bodies[0].raw.size()));
  // Filled in once: a second answer for the same message changes nothing.
  EXPECT_TRUE(store->fill_bodies("INBOX", bodies)->empty());
  EXPECT_EQ(store->search("gardening", 5)->size(), 2u);

  // The list's fields of a message stored whole do not replace it...
  std::vector<StoredMessage> again = {listed(2, "Roses"), listed(4, "Tulips")};
  // uid 2 is already whole, so its listed form is ignored; uid 4 is new and joins the pending
  // list, which stays newest first.
  ASSERT_TRUE(store->put_messages(again, std::nullopt));
  EXPECT_FALSE(store->needs_whole(in[1].record.id).value());
  EXPECT_EQ(store->search("gardening", 5)->size(), 2u);
  EXPECT_EQ(store->pending_bodies("INBOX").value(), (std::vector<std::uint32_t>{4, 1}));
  // A message whose bytes could not be read keeps the list's fields.
  std::vector<StoredMessage> unreadable = {StoredMessage{}};
  unreadable[0].record.location = {"INBOX", 77, 4};
  unreadable[0].raw = "\x01\x02";
  unreadable[0].complete = true;
  // With fields_read false, the raw bytes are stored and the wait ends, but the subject, sender
  // and threading fields stay as listed.
  unreadable[0].fields_read = false;
  EXPECT_EQ(store->fill_bodies("INBOX", unreadable).value(), (std::vector<std::uint32_t>{4}));
  const auto tulips = store->message(again[1].record.id).value();
  ASSERT_TRUE(tulips);
  EXPECT_EQ(tulips->subject, "Tulips");
  EXPECT_EQ(tulips->from, (Address{"bob@example.org", "Bob Builder"}));
  EXPECT_EQ(tulips->references, (std::vector<std::string>{"a@x", "b@x"}));
  EXPECT_EQ(tulips->in_reply_to, "b@x");
  // ...and a whole message fetched for the reader ends the wait for its body.
  ASSERT_TRUE(store->put_raw("INBOX", 1, "Subject: Seeds\r\n\r\nAbout gardening seeds\r\n").value());
  EXPECT_FALSE(store->needs_whole(in[0].record.id).value());
  EXPECT_TRUE(store->pending_bodies("INBOX")->empty());
  EXPECT_EQ(store->search("seeds", 5)->size(), 1u);
  // The total is the sum of every raw body now stored: the two filled bodies, the unreadable bytes
  // and uid 1's message.
  EXPECT_EQ(store->raw_bytes().value(),
            static_cast<std::int64_t>(2 * bodies[0].raw.size() + unreadable[0].raw.size() +
                                      std::string_view("Subject: Seeds\r\n\r\nAbout gardening seeds\r\n").size()));
}

// A sync's list pass keeps To and Cc as written; whoever reads the message
// before its body comes (opening it offline, replying to all) gets the
// addresses the whole message's reader finds in the same fields. The people
// come back as they went in, whatever their names hold.
TEST_F(StoreTest, TheRecipientsOfAListedMessageReadAsTheWholeMessagesDo) {
  const std::string blocks[] = {
      // folded, quoted commas, two To fields; quotes and a backslash in a name
      "From: \"Dee \\\"Boss\\\" Back\\\\slash\" <dee@example.com>\r\nTo: \"Dee, Team\" <dee@example.com>,\r\n bo@example.com\r\n"
      "To: Ann <ann@example.com>\r\nCc: =?utf-8?q?J=C3=B6rg?= <jorg@example.com>\r\n\r\n",
      // a group, and a name in Latin-1 written without encoding (no UTF-8)
      "From: a@example.com\r\nTo: Team: ann@example.com, bo@example.com;\r\n"
      "Cc: Ren\xe9 <rene@example.com>\r\n\r\n",
      // none at all
      "From: a@example.com\r\nSubject: alone\r\n\r\n",
  };
  auto store = MailStore::open(file_);
  ASSERT_TRUE(store);
  std::uint32_t uid = 0;
  for (const std::string& block : blocks) {
    // The whole-message reader gives the expected addresses. The list reader's record is stored
    // together with its To and Cc text as written, and the store must turn that text into the same
    // addresses.
    auto whole = build_record(block + "body\r\n", FolderRole::Inbox, false, false, 0, 0);
    ASSERT_TRUE(whole);
    ListFields fields = read_list_fields(block, FolderRole::Inbox, false, false, 1, 0);
    StoredMessage m;
    m.record = std::move(fields.record);
    m.record.id = Uuid::random_v4();
    m.record.location = {"INBOX", 77, ++uid};
    m.body_pending = true;
    m.complete = false;
    // recipients_written carries the To and Cc field text from the list pass.
    m.recipients_written = StoredMessage::Written{fields.to, fields.cc};
    ASSERT_TRUE(store->put_messages(std::vector{m}, std::nullopt));
    const auto stored = store->message(m.record.id).value();
    ASSERT_TRUE(stored) << block;
    EXPECT_EQ(stored->from, whole->from) << block;
    EXPECT_EQ(stored->to, whole->to) << block;
    EXPECT_EQ(stored->cc, whole->cc) << block;
    const std::vector<std::uint32_t> uids = {uid};
    // records must give the same recipients as message does.
    EXPECT_EQ(store->records("INBOX", uids).value().at(0).to, whole->to) << block;
  }
}

TEST_F(StoreTest, AStoreOfTheFirstSchemaIsMigratedWithItsMail) {
  {
    fs::create_directories(file_.parent_path());
    // Builds a schema-1 file by hand: the first migration, user_version 1 and one folder row.
    auto db = Database::open(file_, true);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(migrations()[0]));
    ASSERT_TRUE(db->exec("PRAGMA user_version = 1"));
    ASSERT_TRUE(db->exec("INSERT INTO folders(mailbox, role) VALUES('INBOX', 0)"));
  }
  auto store = MailStore::open(file_);
  ASSERT_TRUE(store) << store.error().message;
  EXPECT_FALSE(store->kept_aside());
  EXPECT_EQ(store->folders()->size(), 1u);
  std::vector<StoredMessage> in = {message(1, "one")};
  ASSERT_TRUE(store->put_messages(in, std::nullopt));
  auto seq = store->queue_change(change(PendingKind::Flags, in[0], true, false));
  ASSERT_TRUE(seq) << seq.error().message;
  EXPECT_EQ(store->count_attempt(*seq).value(), 1);
  // Every step ran: the file is at the current schema, and the index of
  // messages by date that no query read (dropped in schema 4) is gone.
  auto db = Database::open(file_, false);
  ASSERT_TRUE(db);
  // Returns the first column of the first row, or -1 when the statement cannot be prepared or
  // yields no row, so a missing table fails the comparison instead of crashing.
  auto one = [&](const std::string& sql) {
    auto s = db->prepare(sql);
    EXPECT_TRUE(s) << sql;
    if (!s || !s->step().value_or(false)) return std::int64_t{-1};
    return s->integer(0);
  };
  EXPECT_EQ(one("PRAGMA user_version"), schema_version);
  EXPECT_EQ(one("SELECT COUNT(*) FROM sqlite_master WHERE name = 'messages_by_date'"), 0);
  EXPECT_EQ(one("SELECT COUNT(*) FROM sqlite_master WHERE name = 'messages_by_recency'"), 1);
  // A message put whole is not waiting for its body.
  EXPECT_EQ(one("SELECT body_pending FROM messages WHERE uid = 1"), 0);
}

TEST(StorePath, EveryAddressStaysInTheFolder) {
  struct Case {
    std::string email, name;
  } cases[] = {
      {"Alice@Example.org", "alice@example.org.sqlite"},
      {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd.sqlite"},
      {"a b/c", "a%20b%2Fc.sqlite"},
      {"", "%.sqlite"},
  };
  // The address is lowercased and percent-encoded, so the file never leaves /data. Slashes, spaces
  // and a leading dot are escaped, and an empty address still gets a non-empty name.
  for (const auto& c : cases) {
    const auto file = store_file("/data", c.email);
    EXPECT_EQ(file.parent_path(), fs::path("/data")) << c.email;
    EXPECT_EQ(file.filename().string(), c.name) << c.email;
  }
}

TEST(StorePath, FollowsXdgDataHome) {
  // Saves the variable so it can be restored, since the process environment is shared by every
  // test.
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
  // An absolute XDG_DATA_HOME is used as the base of the store folder.
  EXPECT_EQ(default_store_folder(), fs::path("/tmp/xdg-data/zarn/mail"));
  ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as XDG asks
  EXPECT_NE(default_store_folder(), fs::path("relative/zarn/mail"));
  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace mail::store

namespace mail::store {
namespace {

// The engine opens an account's store on its worker and on the account's
// Inbox watcher, often at the same moment for a new account.
TEST_F(StoreTest, TwoThreadsMakingTheSameNewStoreAtOnceBothOpenIt) {
  // Thirty rounds, each with a fresh file, give the race between the two first opens several
  // chances to show.
  for (int round = 0; round < 30; ++round) {
    const fs::path file = dir_ / ("round" + std::to_string(round) + ".sqlite");
    std::string errors;
    std::mutex mutex;
    std::vector<std::thread> openers;
    for (int i = 0; i < 2; ++i)
      openers.emplace_back([&] {
        // Both threads open the same file, which does not exist yet; neither may fail, and neither
        // may treat the other's half-made file as damaged.
        auto opened = MailStore::open(file);
        // The lock guards the shared errors string.
        std::lock_guard lock(mutex);
        if (!opened) errors += opened.error().message + "\n";
        else if (opened->kept_aside()) errors += "kept aside\n";
      });
    for (auto& t : openers) t.join();
    ASSERT_EQ(errors, "") << "round " << round;
    auto again = MailStore::open(file);
    ASSERT_TRUE(again);
    // A third open, after both threads finished, finds a usable store.
    EXPECT_TRUE(again->folders());
  }
}

}  // namespace
}  // namespace mail::store
