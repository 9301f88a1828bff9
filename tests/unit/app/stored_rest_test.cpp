// The rest of the stored mail read on its own thread: it comes in chunks,
// every message once, with no more than a couple waiting, and a window that
// closes mid-read does not wait for the rest.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/store/mail_store.h"
#include "engine/store/store_path.h"
#include "ui/shell/stored_rest.h"

namespace {

namespace fs = std::filesystem;
using mail::EngineResult;

// The Inbox holds twice the chunk size plus 5 messages and Sent holds 3. The reader should
// therefore deliver the Inbox in chunks of chunk, chunk and 5, then Sent as one chunk, for four
// chunks in all.
class StoredRestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("zarn-stored-rest-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    auto store = mail::store::MailStore::open(mail::store::store_file(folder_, email_));
    ASSERT_TRUE(store) << store.error().message;
    for (auto [mailbox, role, count] : {std::tuple{"INBOX", mail::FolderRole::Inbox, inbox_},
                                        std::tuple{"Sent", mail::FolderRole::Sent, 3u}}) {
      std::vector<mail::store::StoredMessage> batch;
      for (std::uint32_t uid = 1; uid <= count; ++uid) {
        mail::store::StoredMessage m;
        // Random ids let the test catch a repeated delivery by id alone.
        m.record.id = mail::Uuid::random_v4();
        m.record.subject = "message " + std::to_string(uid);
        m.record.from = {"bob@example.org", std::nullopt};
        m.record.folder = role;
        m.record.location = {mailbox, 7, uid};
        batch.push_back(std::move(m));
      }
      mail::store::FolderState state{mailbox, role, 7, 0, count + 1, 1, 100};
      ASSERT_TRUE(store->put_messages(batch, state));
    }
  }
  void TearDown() override { fs::remove_all(folder_); }

  const std::string email_ = "ada@example.org";
  const std::uint32_t inbox_ = 2 * mail::stored_rest_chunk + 5;
  fs::path folder_;
};

TEST_F(StoredRestTest, EveryStoredMessageComesOnceInChunksWithFewWaiting) {
  mail::StoredRest rest;
  std::atomic<int> woken{0};
  // The callback counts how often the reader signals that something is waiting; it runs on the
  // reader's thread, hence the atomic counter.
  rest.start(folder_, email_, [&] { ++woken; });
  std::set<mail::Uuid> seen;
  std::size_t chunks = 0, most_waiting = 0;
  bool ended = false;
  // The loop polls every 5 ms and gives up after 60 seconds, so a reader that never ends fails the
  // test instead of hanging it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ended && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<EngineResult> taken = rest.take();
    // The largest batch seen in one take shows how many chunks had piled up, and the reader may
    // hold at most two.
    most_waiting = std::max(most_waiting, taken.size());
    for (EngineResult& result : taken) {
      const auto* stored = std::get_if<EngineResult::Stored>(&result.value);
      ASSERT_NE(stored, nullptr);
      EXPECT_EQ(stored->email, email_);
      EXPECT_LE(stored->messages.size(), mail::stored_rest_chunk);
      ++chunks;
      for (const mail::MessageRecord& m : stored->messages) {
        EXPECT_FALSE(m.body_held);
        // insert returns false in .second for an id already seen, which would mean a repeated
        // message.
        EXPECT_TRUE(seen.insert(m.id).second) << "twice: " << m.subject;
      }
    }
    ended = rest.take_end();
  }
  ASSERT_TRUE(ended);
  // That is every stored message: 2 * chunk + 5 from the Inbox plus 3 from Sent.
  EXPECT_EQ(seen.size(), inbox_ + 3);
  EXPECT_EQ(chunks, 4u);  // three of Inbox, one of Sent
  EXPECT_LE(most_waiting, 2u);
  EXPECT_EQ(rest.to_come(), 0u);
  EXPECT_GE(woken.load(), 5);  // each chunk, and the end
  // After the end has been taken once, both the end and the chunks stay empty.
  EXPECT_FALSE(rest.take_end()) << "the end is told once";
  EXPECT_TRUE(rest.take().empty());
}

// The rest object is destroyed while two chunks wait untaken and the reader is blocked on them.
// Destroying it must end that wait instead of delivering the remaining chunk.
TEST_F(StoredRestTest, ClosingWhileTheReadWaitsForTheWindowEndsIt) {
  std::atomic<int> woken{0};
  {
    mail::StoredRest rest;
    rest.start(folder_, email_, [&] { ++woken; });
    while (woken.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Two chunks wait and nobody takes them: the reader waits too.
  }
  // Exactly three wakes: the two waiting chunks and the end, with no third chunk, so closing
  // stopped the read.
  EXPECT_EQ(woken.load(), 3);  // the two chunks, then the end
}

}  // namespace
