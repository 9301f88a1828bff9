// The whole stored folder in the window with bodies read when needed: a
// start shows every stored message as a list-only record (counts over all
// of them), and opening, replying to or forwarding one reads its body from
// the store, keeping what the window changed meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/store/mail_store.h"
#include "engine/store/store_path.h"
#include "engine/worker/imap_ops.h"
#include "model/document/replicated.h"
#include "model/record/list_only.h"
#include "shell_harness.h"

using namespace shell_test;
using mail::FolderRole;
using mail::MessageRecord;

namespace {

constexpr int kStored = 120;

std::string long_text(int i) {
  std::string text = "Opening line of stored message " + std::to_string(i) + ".\n";
  while (text.size() < 2000) text += "A paragraph that pads the body well past the preview. ";
  return text + "Closing words of message " + std::to_string(i);
}

class StoreBodies : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("mail-store-bodies-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    auto opened = mail::store::MailStore::open(mail::store::store_file(folder, "ada@example.org"));
    ASSERT_TRUE(opened) << opened.error().message;
    std::vector<mail::store::StoredMessage> kept;
    for (int i = 0; i < kStored; ++i) {
      mail::store::StoredMessage m;
      m.record = message("stored-" + std::to_string(i) + "@x", 1000 + i, FolderRole::Inbox,
                         /*read=*/i % 4 != 0);
      m.record.text = long_text(i);
      m.record.html = "<p>" + long_text(i) + "</p>";
      m.record.to = {{"ada@example.org", "Ada"}, {"ben@example.org", std::nullopt}};
      m.record.cc = {{"cy@example.org", "Cy"}};
      m.record.location = {"INBOX", 7, static_cast<std::uint32_t>(i + 1)};
      kept.push_back(std::move(m));
    }
    mail::store::FolderState inbox;
    inbox.mailbox = "INBOX";
    inbox.role = FolderRole::Inbox;
    inbox.uidvalidity = 7;
    inbox.synced_down_to = 1;
    ASSERT_TRUE(opened->put_messages(kept, inbox));
  }
  void TearDown() override { fs::remove_all(folder); }

  Options options() const {
    Options o;
    o.store_folder = folder;
    return o;
  }

  // Frames until every stored message is listed (the newest come with the
  // first frame, the rest are read on another thread).
  static void settle(Harness& h) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      h.frame();
      if (h.view().document.len() == static_cast<std::size_t>(kStored)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < give_up);
  }

  static mail::Uuid stored_id(int i) { return mail::stable_message_id("stored-" + std::to_string(i) + "@x"); }

  fs::path folder;
};

TEST_F(StoreBodies, AStartListsEveryStoredMessageWithoutItsBody) {
  Harness h(options());
  h.frame();
  // The first frame shows the newest at once.
  EXPECT_GE(h.view().document.len(), 50u);
  EXPECT_NE(h.view().document.get(stored_id(kStored - 1)), nullptr);
  settle(h);
  const auto& view = h.view();
  ASSERT_EQ(view.document.len(), static_cast<std::size_t>(kStored));
  for (const MessageRecord& m : view.document) {
    EXPECT_FALSE(m.body_held) << m.subject;
    EXPECT_FALSE(m.html) << m.subject;
    EXPECT_LE(m.text.size(), mail::list_preview_chars) << m.subject;
    EXPECT_TRUE(m.to.empty() && m.cc.empty()) << m.subject;
    EXPECT_TRUE(m.location.known()) << m.subject;
  }
  // The list reaches the oldest message, and the count is over the whole folder.
  ASSERT_EQ(view.visible_rows().size(), static_cast<std::size_t>(kStored));
  EXPECT_EQ(view.visible_rows().back().message_id, stored_id(0));
  EXPECT_EQ(view.folder_counts().unread[static_cast<std::size_t>(FolderRole::Inbox)],
            static_cast<std::size_t>(kStored / 4));
}

TEST_F(StoreBodies, TheRestIsReadAfterTheFirstFrameAndWakesTheWindowOnceRead) {
  Harness h(options());
  h.frame();
  // The first frame has the newest only; nothing reads the rest during it.
  EXPECT_EQ(h.view().document.len(), mail::fetch_batch);
  ASSERT_TRUE(h.app->next_wake_up()) << "a frame to start the read of the rest";
  h.frame();
  // The window sleeps while the rest is read: no timer looks for it.
  const auto at = h.app->next_wake_up();
  EXPECT_TRUE(!at || *at - h.ctx.now > std::chrono::milliseconds(100));
  const auto give_up = zarn_ui::Clock::now() + std::chrono::seconds(10);
  while (h.view().document.len() < static_cast<std::size_t>(kStored) &&
         h.waker->wait_until(give_up)) {
    h.waker->take();
    h.frame();
  }
  EXPECT_EQ(h.view().document.len(), static_cast<std::size_t>(kStored));
}

TEST_F(StoreBodies, OnlyAMessageActedOnEntersTheReplicatedDocument) {
  Harness h(options());
  settle(h);
  const std::string starred = stored_id(7).to_string();
  EXPECT_FALSE(mail::is_present(h.replicated, starred));
  h.edit()->toggle_star(stored_id(7));
  h.frame();
  EXPECT_TRUE(mail::is_present(h.replicated, starred));
  EXPECT_EQ(mail::starred_of(h.replicated, starred), true);
  EXPECT_EQ(mail::read_of(h.replicated, starred), true) << "the rest as the server had it";
  EXPECT_FALSE(mail::is_present(h.replicated, stored_id(8).to_string()));
  // The star stays when the same message is listed again from a sync.
  mail::EngineResult::Stored again{mail::new_request_id(), "ada@example.org", FolderRole::Inbox};
  MessageRecord listed = *h.view().document.get(stored_id(7));
  listed.starred = false;
  again.messages.push_back(listed);
  h.engine->results.send(mail::EngineResult(std::move(again)));
  h.frame();
  h.frame();
  EXPECT_TRUE(h.view().document.get(stored_id(7))->starred);
}

TEST_F(StoreBodies, OpeningTheOldestReadsItsBodyAndKeepsTheWindowsFlags) {
  Harness h(options());
  settle(h);
  const mail::Uuid oldest = stored_id(0);
  h.edit()->toggle_star(oldest);  // a change the store does not know yet
  h.frame();
  ASSERT_TRUE(h.edit()->open_message(oldest));
  h.frame();
  const MessageRecord* opened = h.view().document.get(oldest);
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->body_held);
  EXPECT_EQ(opened->text, long_text(0));
  ASSERT_TRUE(opened->html);
  EXPECT_NE(opened->html->find("Closing words of message 0"), std::string::npos);
  EXPECT_TRUE(opened->starred);
  EXPECT_TRUE(opened->read) << "opening marks it read";
  ASSERT_EQ(opened->to.size(), 2u);
  EXPECT_EQ(opened->to[1].email, "ben@example.org");
  ASSERT_EQ(opened->cc.size(), 1u);
  EXPECT_EQ(opened->cc[0].name, "Cy");
  // Only what is open holds a body.
  EXPECT_FALSE(h.view().document.get(stored_id(1))->body_held);
}

TEST_F(StoreBodies, ReplyAndForwardReadTheStoredBody) {
  for (bool forward : {false, true}) {
    Harness h(options());
    settle(h);
    const mail::Uuid id = stored_id(5);
    if (forward)
      h.edit()->push_intent(mail::ShellIntent::Forward{id});
    else
      h.edit()->push_intent(mail::ShellIntent::Reply{id});
    h.frame();
    ASSERT_TRUE(h.app->composer_open()) << forward;
    EXPECT_TRUE(h.view().document.get(id)->body_held) << forward;
    const std::string body = h.app->composer().draft_snapshot().body;
    // A reply quotes the first line; a forward carries the whole text.
    EXPECT_NE(body.find("Opening line of stored message 5"), std::string::npos) << body;
    if (forward) {
      EXPECT_NE(body.find("Closing words of message 5"), std::string::npos) << body;
    }
  }
}

TEST_F(StoreBodies, ReplyAllReadsTheStoredRecipients) {
  Harness h(options());
  settle(h);
  h.edit()->push_intent(mail::ShellIntent::ReplyAll{stored_id(6)});
  h.frame();
  ASSERT_TRUE(h.app->composer_open());
  const auto draft = h.app->composer().draft_snapshot();
  // The sender answered, the other recipients copied, oneself left out.
  EXPECT_EQ(draft.to, "grace@example.org");
  EXPECT_NE(draft.cc.find("ben@example.org"), std::string::npos) << draft.cc;
  EXPECT_NE(draft.cc.find("cy@example.org"), std::string::npos) << draft.cc;
  EXPECT_EQ(draft.cc.find("ada@example.org"), std::string::npos) << draft.cc;
}

TEST_F(StoreBodies, AMessageTheStoreNoLongerHasSaysSoOnceAndKeepsItsPreview) {
  Harness h(options());
  settle(h);
  const mail::Uuid id = stored_id(3);
  {
    auto store = mail::store::MailStore::open(mail::store::store_file(folder, "ada@example.org"));
    ASSERT_TRUE(store);
    const std::uint32_t uid = 4;
    ASSERT_TRUE(store->remove("INBOX", std::span(&uid, 1)));
  }
  ASSERT_TRUE(h.edit()->open_message(id));
  h.frame();
  const MessageRecord* shown = h.view().document.get(id);
  ASSERT_NE(shown, nullptr);
  EXPECT_FALSE(shown->body_held);
  EXPECT_FALSE(shown->text.empty());
  ASSERT_TRUE(h.view().status);
  EXPECT_NE(h.view().status->find("mail store"), std::string::npos);
}

// A message opened before the sync stored its body (offline: the fetch of
// it whole is never answered) shows it once the sync has stored it, while it
// stays open.
TEST_F(StoreBodies, AMessageOpenedBeforeItsBodyCameShowsItOnceStored) {
  const mail::Uuid id = stored_id(9);
  const std::uint32_t uid = 10;
  mail::store::StoredMessage whole;
  {
    auto store = mail::store::MailStore::open(mail::store::store_file(folder, "ada@example.org"));
    ASSERT_TRUE(store);
    auto kept = store->records("INBOX", std::span(&uid, 1));
    ASSERT_TRUE(kept && kept->size() == 1u);
    whole.record = kept->front();
    whole.raw = "Subject: x\r\n\r\nbody\r\n";
    ASSERT_TRUE(store->remove("INBOX", std::span(&uid, 1)));
    mail::store::StoredMessage listed;
    listed.record = mail::list_only(whole.record);
    listed.record.text.clear();
    listed.body_pending = true;
    listed.complete = false;
    ASSERT_TRUE(store->put_messages(std::vector{listed}, std::nullopt));
  }
  Harness h(options());
  settle(h);
  ASSERT_TRUE(h.edit()->open_message(id));
  h.frame();
  ASSERT_TRUE(h.view().document.get(id)->body_held);
  EXPECT_TRUE(h.view().document.get(id)->text.empty()) << "nothing of the body stored yet";
  // The sync stores the body and lists the message again.
  std::vector<mail::store::StoredMessage> filled{whole};
  {
    auto store = mail::store::MailStore::open(mail::store::store_file(folder, "ada@example.org"));
    ASSERT_TRUE(store);
    ASSERT_EQ(store->fill_bodies("INBOX", filled).value(), std::vector<std::uint32_t>{uid});
  }
  mail::EngineResult::Stored stored{mail::new_request_id(), "ada@example.org", FolderRole::Inbox};
  stored.messages.push_back(mail::list_only(whole.record));
  h.engine->results.send(mail::EngineResult(std::move(stored)));
  h.frame();
  h.frame();
  const MessageRecord* shown = h.view().document.get(id);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->body_held);
  EXPECT_EQ(shown->text, long_text(9));
  EXPECT_EQ(shown->to.size(), 2u);
}

TEST_F(StoreBodies, WithoutAStoreRecordsKeepTheirBodies) {
  Options o;
  MessageRecord m = message("given@x", 5);
  m.text = long_text(9);
  o.messages = {m};
  Harness h(o);
  h.frame();
  ASSERT_TRUE(h.edit()->open_message(m.id));
  h.frame();
  EXPECT_TRUE(h.view().document.get(m.id)->body_held);
  EXPECT_EQ(h.view().document.get(m.id)->text, long_text(9));
}

}  // namespace
