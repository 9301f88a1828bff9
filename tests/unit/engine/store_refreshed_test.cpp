// What a refresh fetched goes to the store as a sync would keep it, and only
// where the store can take it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "engine/worker/store_sync.h"

namespace mail {
namespace {

namespace fs = std::filesystem;

// Fixture opening an empty store per test, in a temp directory named after the process id and the
// test.
class StoreRefreshed : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zarn-refreshed-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    auto s = store::MailStore::open(dir_ / "a.sqlite");
    ASSERT_TRUE(s) << s.error().message;
    store_.emplace(std::move(*s));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Builds a fetched INBOX with one record per raw string, in raw's order. Each record gets UID
  // i+1 and subject "m<i+1>" under the given UIDVALIDITY, so records and raw texts line up by
  // index: raw[0] is UID 1.
  static FetchedFolder fetched(std::uint32_t uidvalidity, std::vector<std::string> raw) {
    FetchedFolder f;
    f.mailbox = "INBOX";
    f.uidvalidity = uidvalidity;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      MessageRecord r;
      r.subject = "m" + std::to_string(i + 1);
      r.id = Uuid::random_v4();
      r.location = {"INBOX", uidvalidity, static_cast<std::uint32_t>(i + 1)};
      f.records.push_back(std::move(r));
    }
    f.raw = std::move(raw);
    return f;
  }

  fs::path dir_;
  std::optional<store::MailStore> store_;
};

// With a cap of 100, the first raw text (well under 100 bytes) is kept whole, while the 300-byte
// second one is over the cap. Both UIDs are still stored, but only UID 1 has a complete raw text,
// so the body count is 1.
TEST_F(StoreRefreshed, ANewMailboxIsStartedAndLargeMessagesAreCutAtTheCap) {
  ASSERT_TRUE(store_refreshed(*store_, FolderRole::Inbox,
                              fetched(9, {"Subject: m1\r\n\r\nshort\r\n", std::string(300, 'x')}),
                              100));
  auto state = store_->folder("INBOX").value();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->uidvalidity, 9u);
  EXPECT_EQ(state->synced_down_to, 0u);  // the rest is the sync's to fetch
  EXPECT_EQ(store_->uids("INBOX").value(), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_TRUE(store_->raw("INBOX", 1).value());
  EXPECT_FALSE(store_->raw("INBOX", 2).value());  // kept cut, not as complete
  EXPECT_EQ(store_->counts()->front().bodies, 1);
}

TEST_F(StoreRefreshed, NothingIsWrittenWhereTheStoreCannotTakeIt) {
  // A known INBOX with UIDVALIDITY 5, already synced down to UID 1. Each case below must leave
  // this state, and the empty UID list, exactly as they are.
  store::FolderState known{"INBOX", FolderRole::Inbox, 5};
  known.synced_down_to = 1;
  ASSERT_TRUE(store_->put_folder(known));
  struct Case {
    const char* name;
    FolderRole role;
    FetchedFolder folder;
  } cases[] = {
      {"another UIDVALIDITY", FolderRole::Inbox, fetched(6, {"a"})},
      {"Starred", FolderRole::Starred, fetched(5, {"a"})},
      {"no raw kept", FolderRole::Inbox, [] {
         auto f = fetched(5, {"a"});
         // Records with no raw text at all.
         f.raw.clear();
         return f;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Skipping is not an error: store_refreshed still reports success.
    ASSERT_TRUE(store_refreshed(*store_, c.role, c.folder));
    EXPECT_TRUE(store_->uids("INBOX")->empty());
    EXPECT_EQ(store_->folder("INBOX").value(), known);
  }
  // The same UIDVALIDITY: stored, the mailbox's state left as it was.
  ASSERT_TRUE(store_refreshed(*store_, FolderRole::Inbox, fetched(5, {"a"})));
  EXPECT_EQ(store_->uids("INBOX")->size(), 1u);
  EXPECT_EQ(store_->folder("INBOX").value(), known);
}

}  // namespace
}  // namespace mail
