// The account's store in the window: the search finds stored messages the
// mail document does not hold (and opens them), the suite's search does too,
// and the changes kept for the server are told in the status line.
#include <gtest/gtest.h>

#include "engine/store/mail_store.h"
#include "engine/store/store_path.h"
#include "engine/worker/mailbox_sync.h"
#include "model/record/list_only.h"
#include "ui/shell/store_search.h"
#include "shell_harness.h"

using namespace shell_test;
using mail::FolderRole;
using mail::MessageRecord;

namespace {

// Each test gets its own folder, named from the process id and the test name, so tests in parallel
// runs never share a store. SetUp fills the account's store with four messages, and options()
// builds a document that holds only the newest of them.
class StoreSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("mail-store-search-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that stopped before TearDown can leave a folder behind, so it is cleared before the
    // store is opened in it.
    fs::remove_all(folder);
    auto opened = mail::store::MailStore::open(mail::store::store_file(folder, "ada@example.org"));
    ASSERT_TRUE(opened) << opened.error().message;
    std::vector<mail::store::StoredMessage> kept;
    std::uint32_t uid = 1;
    // Each message takes its uid and then raises it, so its date is 1000 + uid. That gives
    // old-garden uid 1 and date 1001, old-trip 2/1002, old-bin 3/1003 and new 4/1004, which makes
    // new@x the newest. The Trash message also holds "Garden", so every garden search must leave
    // it out.
    for (auto [id, subject, role] :
         {std::tuple{"old-garden@x", "Garden plans for spring", FolderRole::Inbox},
          std::tuple{"old-trip@x", "Train tickets", FolderRole::Archive},
          std::tuple{"old-bin@x", "Garden shed quote", FolderRole::Trash},
          std::tuple{"new@x", "Garden party", FolderRole::Inbox}}) {
      mail::store::StoredMessage m;
      m.record = message(id, 1000 + uid, role);
      m.record.subject = subject;
      // "Grace" appears only in the text, never in a subject, so a query on it can match only
      // through the body text.
      m.record.text = std::string("About ") + subject + ", from Grace";
      // Only Inbox messages get the mailbox "INBOX"; the others share "Other". The uid placed here
      // is what the open test reads back from the loaded message.
      m.record.location = {role == FolderRole::Inbox ? "INBOX" : "Other", 5, uid++};
      kept.push_back(std::move(m));
    }
    // No folder state is passed, so only the messages are written.
    ASSERT_TRUE(opened->put_messages(kept, std::nullopt));
  }
  void TearDown() override { fs::remove_all(folder); }

  // The stored copy of new@x has the same id as the one shown here, so the searches below expect
  // "Garden party" to be listed once and not twice.
  Options options() const {
    Options o;
    o.store_folder = folder;
    // The document holds only the newest, as after a refresh.
    MessageRecord shown = message("new@x", 1004);
    shown.subject = "Garden party";
    o.messages = {shown};
    return o;
  }

  // The query typed, asked of the store, and its answer shown.
  static void search(Harness& h, std::string query) {
    // The first frame sends the query and the wait blocks until the store has answered. The second
    // frame moves that answer into the view. Without the second frame the hits would not show yet.
    h.edit()->query = std::move(query);
    h.frame();
    h.app->wait_for_store_search();
    h.frame();
  }

  // Each subject is read through document.get, so every visible row must already be in the
  // document. Stored hits must therefore have been loaded into it before they can be listed here.
  static std::vector<std::string> subjects(const Harness& h) {
    std::vector<std::string> out;
    for (const auto& row : h.view().visible_rows())
      out.push_back(h.view().document.get(row.message_id)->subject);
    return out;
  }

  fs::path folder;
};

TEST_F(StoreSearch, TheWindowsSearchFindsStoredMessagesAndOpensThem) {
  Harness h(options());
  h.frame();
  // "garden" matches four stored messages. Trash drops old-bin, and new@x counts once, which
  // leaves 1004 and then 1001.
  search(h, "garden");
  // Newest first; the stored message in Trash stays out, as the document's own.
  EXPECT_EQ(subjects(h), (std::vector<std::string>{"Garden party", "Garden plans for spring"}));
  // Words in any order, each as a word's start, across subject and text.
  search(h, "grac spring");
  // "grac" is the start of "Grace" in the text and "spring" is in the subject, so only old-garden
  // holds both.
  EXPECT_EQ(subjects(h), (std::vector<std::string>{"Garden plans for spring"}));
  const auto old = mail::stable_message_id("old-garden@x");
  // Opening a hit loads the stored record into the document and selects it. The uid check shows
  // that the store's location came along with it.
  ASSERT_TRUE(h.edit()->open_message(old));
  h.frame();
  EXPECT_EQ(h.view().selected, old);
  EXPECT_EQ(h.view().document.get(old)->location.uid, 1u);
  // Another query brings only its own hits.
  search(h, "tickets");
  EXPECT_EQ(subjects(h), (std::vector<std::string>{"Train tickets"}));
  // An empty query clears the store hits, and the view then records no query for them.
  search(h, "");
  EXPECT_EQ(h.view().stored_hits_query(), "");
}

// Four queries are typed on successive frames, and the test waits only once after the last of
// them.
TEST_F(StoreSearch, TypingOnShowsOnlyTheAnswerToTheNewestQuery) {
  Harness h(options());
  h.frame();
  // Each keystroke asks; the answers to the earlier ones are dropped.
  for (const char* typed : {"g", "ga", "garden", "tick"}) {
    h.edit()->query = typed;
    h.frame();
  }
  h.app->wait_for_store_search();
  h.frame();
  EXPECT_EQ(h.view().stored_hits_query(), "tick");
  EXPECT_EQ(subjects(h), (std::vector<std::string>{"Train tickets"}));
  // old-garden would have been loaded by an answer to "garden". Its absence shows that answers to
  // the earlier queries were never applied.
  EXPECT_EQ(h.view().document.get(mail::stable_message_id("old-garden@x")), nullptr);
}

// This uses the search object directly, with no window. Two questions are asked back to back, and
// only the newer one is answered.
TEST_F(StoreSearch, TheNewestQuestionIsAnsweredFromItsAccountsOwnStore) {
  mail::StoreSearch search(folder);
  search.ask("ada@example.org", "garden");
  search.ask("nobody@example.org", "garden");
  search.wait_idle();
  auto hits = search.take();
  ASSERT_TRUE(hits);
  // An account with no store gives an empty answer for its own address, not a failure.
  EXPECT_EQ(hits->email, "nobody@example.org");
  EXPECT_TRUE(hits->records.empty());
  // An answer is handed out once, so a second take gives nothing.
  EXPECT_FALSE(search.take());
  search.ask("ada@example.org", "garden");
  search.wait_idle();
  hits = search.take();
  ASSERT_TRUE(hits);
  // The raw store answer is 3 records: the two Inbox garden messages and the Trash one. Trash is
  // left out later, by the window.
  EXPECT_EQ(hits->records.size(), 3u);
}

// With no store folder set, the search sees only the document's single message.
TEST_F(StoreSearch, WithoutAStoreOnlyTheDocumentIsSearched) {
  Options o = options();
  o.store_folder.reset();
  Harness h(o);
  h.frame();
  search(h, "garden");
  EXPECT_EQ(subjects(h), (std::vector<std::string>{"Garden party"}));
}

TEST_F(StoreSearch, TheSuitesSearchFindsAStoredMessageAndOpeningItLoadsIt) {
  Harness h(options());
  h.frame();
  // The suite's search answers from the finished catalogue, so the test waits for the build the
  // first frame started.
  h.app->catalog().wait_for_build();
  auto provider = h.app->search_provider();
  auto page = provider->query_page("tickets", std::nullopt, 20, 20);
  ASSERT_TRUE(page);
  const auto trip = mail::stable_message_id("old-trip@x");
  // A hit's address is "mail.message:" followed by the id and then "#open", and resolving that
  // address loads the message.
  const std::string address = "mail.message:" + trip.to_string() + "#open";
  ASSERT_EQ(page->hits.size(), 1u);
  EXPECT_EQ(page->hits[0].address, address);
  EXPECT_EQ(page->hits[0].title, "Train tickets");
  // Before it is resolved, the stored hit is not in the document. Resolving it adds it, with the
  // folder role taken from the store.
  EXPECT_EQ(h.view().document.get(trip), nullptr);
  auto resolved = provider->resolve(address);
  ASSERT_TRUE(resolved);
  EXPECT_NE(resolved->action("star"), nullptr);
  ASSERT_NE(h.view().document.get(trip), nullptr);
  EXPECT_EQ(h.view().document.get(trip)->folder, FolderRole::Archive);
  // Stored messages in Trash are not offered.
  auto bin = provider->query_page("shed", std::nullopt, 20, 20);
  ASSERT_TRUE(bin);
  EXPECT_TRUE(bin->hits.empty());
}

// A list-only record has no body, so the catalogue leaves it out and the store is what finds it.
TEST_F(StoreSearch, AMessageListedOnlyIsFoundInTheStoreUnderTheMailsOwnFolder) {
  Options o = options();
  MessageRecord listed = message("old-garden@x", 1001);
  listed.subject = "Garden plans for spring";
  listed.text = "About Garden plans for spring, from Grace";
  o.messages.push_back(mail::list_only(listed));
  Harness h(o);
  h.frame();
  h.app->catalog().wait_for_build();
  const auto garden = mail::stable_message_id("old-garden@x");
  // The catalogue holds the mail with bodies; the rest is the store's to find.
  EXPECT_FALSE(h.app->catalog().is_indexed(garden));
  EXPECT_TRUE(h.app->catalog().is_indexed(mail::stable_message_id("new@x")));
  auto provider = h.app->search_provider();
  auto page = provider->query_page("spring", std::nullopt, 20, 20);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->hits.size(), 1u);
  EXPECT_EQ(page->hits[0].address, "mail.message:" + garden.to_string() + "#open");
  // Moved to Trash here while the store still has it in Inbox: not offered.
  h.edit()->command(garden, mail::MessageCommand::Delete);
  h.frame();
  ASSERT_EQ(h.view().document.get(garden)->folder, FolderRole::Trash);
  page = provider->query_page("spring", std::nullopt, 20, 20);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->hits.empty());
}

TEST_F(StoreSearch, AStartThatCannotReachTheServerSaysWhatWaitsFromTheLastRun) {
  {
    auto kept = mail::store::MailStore::open(mail::store::store_file(folder, "ada@example.org"));
    ASSERT_TRUE(kept);
    mail::store::PendingChange star;
    star.message = message("old-garden@x", 1001);
    star.message.starred = true;
    ASSERT_TRUE(kept->queue_change(star));
  }
  Harness h(options());
  h.frame();
  std::optional<mail::RequestId> connect;
  // The connect request id is picked out of the startup requests so the failure can answer that
  // request.
  for (auto& request : h.engine->take())
    if (request.kind() == mail::RequestKind::Connect) connect = request.id();
  ASSERT_TRUE(connect);
  h.engine->results.send(mail::EngineResult::Failed{mail::RequestKind::Connect, *connect, "connect",
                                                    "connection refused",
                                                    mail::ConnectionErrorKind::Refused});
  h.frame();
  ASSERT_TRUE(h.view().status);
  // The count of changes waiting from the earlier run is added to the connect error, and one
  // change takes the singular "waits".
  EXPECT_EQ(*h.view().status, "connect: connection refused; 1 change waits to be sent");
}

TEST(KeptChanges, TheStatusSaysHowManyWaitAndWhichWereGivenUp) {
  Harness h;
  h.frame();
  // Draining the startup requests leaves only this test's request in the engine.
  h.engine->take();
  auto request = mail::EngineRequest::SyncFlags{h.view().accounts.active_account()->settings,
                                                message("a@x", 10), mail::new_request_id()};
  const mail::RequestId id = request.id;
  ASSERT_TRUE(h.app->send_request(std::move(request)));
  // The Pending result comes first, with 2 in its third field. The later failure reports that
  // count as "2 changes wait", in the plural.
  h.engine->results.send(mail::EngineResult::Pending{mail::new_request_id(), "ada@example.org", 2});
  h.engine->results.send(mail::EngineResult::Failed{mail::RequestKind::SyncFlags, id, "flag",
                                                    "connection refused",
                                                    mail::ConnectionErrorKind::Refused});
  h.frame();
  ASSERT_TRUE(h.view().status);
  EXPECT_EQ(*h.view().status, "flag: connection refused; 2 changes wait to be sent");

  // A Pending result whose third field is 0 and whose fourth is 2 is shown as offline changes that
  // reached the server.
  mail::EngineResult::Pending sent{mail::new_request_id(), "ada@example.org", 0, 2};
  h.engine->results.send(sent);
  h.frame();
  EXPECT_EQ(h.view().status, "Changes made offline reached the server");

  mail::EngineResult::Pending dropped{mail::new_request_id(), "ada@example.org", 0, 1};
  // When dropped holds a reason, that reason is quoted in the status instead of the success
  // message.
  dropped.dropped = {"flag \u201cLunch\u201d: message not found on the server"};
  h.engine->results.send(dropped);
  h.frame();
  EXPECT_EQ(h.view().status,
            "Could not make a change on the server: flag \u201cLunch\u201d: message not found on "
            "the server");
}

// A store that reports Full is told in the status line as a full disk, and the rows already shown
// stay as they were.
TEST(StoreProblem, AStoreThatTakesNoMoreIsToldInTheStatusLineAndTheMailStays) {
  Harness h;
  h.frame();
  const std::size_t shown = h.view().visible_rows().size();
  mail::EngineResult::Stored stored{mail::new_request_id(), "ada@example.org", FolderRole::Inbox};
  // store_problem turns the Full error kind into the disk-full wording checked below.
  stored.problem = mail::store_problem(
      mail::store::StoreError{mail::store::DbErrorKind::Full, "database or disk is full"});
  h.engine->results.send(stored);
  h.frame();
  ASSERT_TRUE(h.view().status);
  EXPECT_EQ(*h.view().status,
            "The disk is full: new mail is not kept on this computer until there is room (the "
            "mail kept so far stays)");
  EXPECT_EQ(h.view().visible_rows().size(), shown);
}

}  // namespace
