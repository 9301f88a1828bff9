/*
 * Drives mail search from document to answers. catalog_entries turns a document into search
 * entries, and SnapshotTaker rebuilds only the entries of changed messages. MailCatalog builds the
 * index on a background thread, and MailSearchProvider answers queries and resolves addresses
 * against the last finished build. A refresh hands the document over and reports the outcome of an
 * earlier build, so tests call wait_for_build between refreshes before checking hits. Some tests
 * set limits that make builds fail, hold the worker in a build hook, or stop or destroy the
 * catalogue while a build is pending.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "model/record/list_only.h"
#include "suite/search/catalog_snapshot.h"
#include "suite/search/entries.h"
#include "suite/search/mail_catalog.h"
#include "suite/search/provider.h"

namespace mail {
namespace {

// Each message gets a fresh random id, one sender, two To recipients (one named) and one Cc, so
// entry text and address queries have known values.
MessageRecord message(std::string subject, std::string text,
                      FolderRole folder = FolderRole::Inbox) {
  MessageRecord m;
  m.id = Uuid::random_v4();
  m.from = {"ada@example.org", std::string("Ada Lovelace")};
  m.to = {{"bob@example.org", std::nullopt}, {"cy@example.org", std::string("Cy")}};
  m.cc = {{"dee@example.org", std::nullopt}};
  m.subject = std::move(subject);
  m.text = std::move(text);
  m.folder = folder;
  return m;
}

// Collects hit addresses in the order they were served.
std::vector<std::string> addresses(const zarn_ui::SearchPage& page) {
  std::vector<std::string> out;
  for (const auto& h : page.hits) out.push_back(h.address);
  return out;
}

// Answers every address with a resource of that address, as a tree would.
std::optional<zarn_actions::Resource> echo(std::string_view address) {
  return zarn_actions::Resource(std::string(address), "test", "found");
}

class MailSearchTest : public ::testing::Test {
 protected:
  // Four messages: one with a matching subject, one with a blank subject and a matching body, one
  // in Archive, one in Trash. create_catalog starts the first build, and the wait lets every test
  // begin from a finished index.
  void SetUp() override {
    doc.upsert(message("Spatial index design", "R-trees and grids"));
    doc.upsert(message("  ", "a message about spatial audio"));
    doc.upsert(message("Lunch", "Friday at noon", FolderRole::Archive));
    doc.upsert(message("Old spatial notes", "thrown away", FolderRole::Trash));
    state = create_catalog(doc);
    state->wait_for_build();
  }
  // Hands the document over, waits for the build and answers what the next
  // frame's refresh would: the outcome of that build.
  std::optional<std::string> refreshed() {
    (void)state->refresh_catalog(doc);
    // The first refresh starts a build at the document's revision. Its return value reports an
    // earlier build and is dropped.
    state->wait_for_build();
    // With nothing changed since, this call starts no build and returns the finished build's
    // error, or nullopt on success.
    return state->refresh_catalog(doc);
  }
  std::vector<std::string> hits(std::string_view query) const {
    // No cursor, with a page size and limit of 50; a failed query also fails the test with its
    // error.
    auto page = provider().query_page(query, std::nullopt, 50, 50);
    EXPECT_TRUE(page.has_value()) << page.error();
    return page ? addresses(*page) : std::vector<std::string>{};
  }
  // Each call makes a new provider over the shared catalogue, so tests see whichever build is
  // current.
  MailSearchProvider provider() const { return MailSearchProvider(state, echo); }
  std::string open_address(std::size_t i) const {
    // Message addresses follow document order, the index the tests below use.
    return message_resource_address(doc.order()[i]) + "#open";
  }

  MailDocument doc;
  std::shared_ptr<MailCatalog> state;
};

TEST_F(MailSearchTest, EntriesListFoldersThenMessagesOutsideTrash) {
  const auto entries = catalog_entries(doc);
  // Seven folder entries come first, then one entry per message outside Trash.
  ASSERT_EQ(entries.size(), 7u + 3u);
  const std::vector<std::pair<std::string, std::string>> folders = {
      {"mail.folder:inbox#open", "Inbox"},     {"mail.folder:starred#open", "Starred"},
      {"mail.folder:sent#open", "Sent"},       {"mail.folder:drafts#open", "Drafts"},
      {"mail.folder:archive#open", "Archive"}, {"mail.folder:junk#open", "Junk"},
      {"mail.folder:trash#open", "Trash"}};
  for (std::size_t i = 0; i < folders.size(); ++i) {
    EXPECT_EQ(entries[i].address, folders[i].first);
    EXPECT_EQ(entries[i].title, folders[i].second);
    EXPECT_EQ(entries[i].kind_label, "Mail folder");
    EXPECT_EQ(entries[i].group_label, "Mail folders");
  }
  EXPECT_EQ(entries[0].icon, "inbox");
  EXPECT_EQ(entries[6].icon, "trash");

  const auto& first = entries[7];
  EXPECT_EQ(first.address, open_address(0));
  EXPECT_EQ(first.title, "Spatial index design");
  EXPECT_EQ(first.kind_label, "Mail");
  EXPECT_EQ(first.icon, "mail");
  EXPECT_FALSE(first.group_label.has_value());
  // An entry's text holds, one per line: the subject, the sender's name, the sender's address, all
  // recipients separated by spaces, and the body.
  EXPECT_EQ(first.text,
            "Spatial index design\nAda Lovelace\nada@example.org\n"
            "bob@example.org cy@example.org dee@example.org\nR-trees and grids");
  // A subject of only spaces is shown with a placeholder title.
  EXPECT_EQ(entries[8].title, "(no subject)");
  EXPECT_EQ(entries[9].title, "Lunch");
}

// Compares every visible field, so a reused entry must equal one built fresh.
void expect_same_entries(const std::vector<zarn_ui::SearchEntry>& got,
                         const std::vector<zarn_ui::SearchEntry>& want, const std::string& step) {
  ASSERT_EQ(got.size(), want.size()) << step;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].address, want[i].address) << step;
    EXPECT_EQ(got[i].title, want[i].title) << step;
    EXPECT_EQ(got[i].kind_label, want[i].kind_label) << step;
    EXPECT_EQ(got[i].text, want[i].text) << step;
    EXPECT_EQ(got[i].group_label, want[i].group_label) << step;
    EXPECT_EQ(got[i].icon, want[i].icon) << step;
  }
}

TEST_F(MailSearchTest, SnapshotsReuseOnlyEntriesOfUnchangedMessages) {
  SnapshotTaker taker;
  // The first snapshot has nothing to reuse.
  const auto first = taker.take(doc);
  EXPECT_EQ(first.reused, 0u);
  expect_same_entries(first.entry_values(), catalog_entries(doc), "first");
  const Uuid id = doc.order()[0];
  struct Step {
    std::string name;
    std::function<void(MailDocument&)> change;
  };
  // Copies the record, changes it and upserts it back. The snapshot treats this as a change even
  // when the record ends up equal, as the repeated blank subject shows.
  auto edit = [id](std::function<void(MessageRecord&)> f) {
    return [id, f](MailDocument& d) {
      MessageRecord m = *d.get(id);
      f(m);
      d.upsert(std::move(m));
    };
  };
  const std::vector<Step> steps = {
      {"read", [id](MailDocument& d) { d.update_read(id, true); }},
      {"starred", [id](MailDocument& d) { d.toggle_starred(id); }},
      {"subject", edit([](MessageRecord& m) { m.subject = "Spatial index designs"; })},
      {"blank subject", edit([](MessageRecord& m) { m.subject = " "; })},
      {"same subject again", edit([](MessageRecord& m) { m.subject = " "; })},
      {"body", edit([](MessageRecord& m) { m.text += "!"; })},
      {"sender name", edit([](MessageRecord& m) { m.from.name = "Ada King"; })},
      {"sender name gone", edit([](MessageRecord& m) { m.from.name.reset(); })},
      {"sender address", edit([](MessageRecord& m) { m.from.email = "ada@example.com"; })},
      {"recipient added", edit([](MessageRecord& m) {
         m.to.push_back({"eve@example.org", {}});
       })},
      {"copy address emptied", edit([](MessageRecord& m) { m.cc[0].email.clear(); })},
      {"archived", [id](MailDocument& d) { d.update_folder(id, FolderRole::Archive); }},
      {"trashed", [id](MailDocument& d) { d.remove_or_trash(id); }},
      {"back from trash", [id](MailDocument& d) { d.update_folder(id, FolderRole::Inbox); }},
      {"held for the list only", edit([](MessageRecord& m) { m = list_only(std::move(m)); })},
      {"starred while listed only", [id](MailDocument& d) { d.toggle_starred(id); }},
      {"body taken back", edit([](MessageRecord& m) { m.body_held = true; })},
  };
  // After each change only the changed message's entry is rebuilt, and every entry must still
  // match catalog_entries.
  for (const Step& step : steps) {
    step.change(doc);
    const auto snapshot = taker.take(doc);
    expect_same_entries(snapshot.entry_values(), catalog_entries(doc), step.name);
    const std::size_t messages = snapshot.messages.size();
    // While the message is not catalogued, as in Trash, every remaining entry is reused.
    const bool present = catalogued(*doc.get(id));
    // Every other message's entry is the one built before.
    EXPECT_EQ(snapshot.reused, present ? messages - 1 : messages) << step.name;
  }
  // One removal and one arrival: only the arrival's entry is new.
  doc.remove(doc.order()[1]);
  doc.upsert(message("New arrival", "fresh"));
  auto snapshot = taker.take(doc);
  expect_same_entries(snapshot.entry_values(), catalog_entries(doc), "removed and added");
  EXPECT_EQ(snapshot.reused, snapshot.messages.size() - 1);
  // Several arrivals and a change at once, with a message already in Trash
  // coming back out before them.
  const Uuid other_id = doc.order()[2];
  // This message goes to Trash now and comes back later, while arrivals are being added.
  doc.update_folder(other_id, FolderRole::Trash);
  snapshot = taker.take(doc);
  expect_same_entries(snapshot.entry_values(), catalog_entries(doc), "trashed again");
  doc.upsert(message("Second arrival", "one"));
  doc.update_read(doc.order()[0], false);
  doc.upsert(message("Third arrival", "two"));
  snapshot = taker.take(doc);
  expect_same_entries(snapshot.entry_values(), catalog_entries(doc), "arrivals and a change");
  // Two arrivals and one read change make three new entries.
  EXPECT_EQ(snapshot.reused, snapshot.messages.size() - 3);
  doc.upsert(message("Fourth arrival", "three"));
  doc.update_folder(other_id, FolderRole::Inbox);
  snapshot = taker.take(doc);
  // The returning message must reappear in its document position among the arrivals.
  expect_same_entries(snapshot.entry_values(), catalog_entries(doc), "back before an arrival");
  // A different document holding the same ids (another account's copy, a
  // reload) shares no revisions, so nothing is taken for unchanged.
  MailDocument other;
  // Copies every record with a new body into a separate document.
  for (const MessageRecord& m : doc) {
    MessageRecord copy = m;
    copy.text = "reloaded";
    other.upsert(std::move(copy));
  }
  snapshot = taker.take(other);
  expect_same_entries(snapshot.entry_values(), catalog_entries(other), "other document");
  // Matching ids alone are not enough for an entry to be reused.
  EXPECT_EQ(snapshot.reused, 0u);
}

TEST_F(MailSearchTest, TrashedMessageLeavesAfterRefreshAndComesBack) {
  // The two spatial messages outside Trash both match.
  EXPECT_EQ(hits("spatial"), (std::vector<std::string>{open_address(0), open_address(1)}));
  const Uuid moved = doc.order()[0];
  doc.update_folder(moved, FolderRole::Trash);
  // The provider still serves the build made before the move.
  EXPECT_EQ(hits("spatial").size(), 2u);  // until the next refresh
  EXPECT_EQ(refreshed(), std::nullopt);
  // After the refresh only the other message matches, and the moved message's address no longer
  // resolves.
  EXPECT_EQ(hits("spatial"), std::vector<std::string>{open_address(1)});
  EXPECT_FALSE(provider().resolve(open_address(0)).has_value());

  // Moving it back and refreshing restores both hits and resolution.
  doc.update_folder(moved, FolderRole::Inbox);
  EXPECT_EQ(refreshed(), std::nullopt);
  EXPECT_EQ(hits("spatial"), (std::vector<std::string>{open_address(0), open_address(1)}));
  EXPECT_TRUE(provider().resolve(open_address(0)).has_value());
}

TEST_F(MailSearchTest, FindsBySenderRecipientsAndFolderName) {
  // Every query word must match: all messages share the sender name, but only the first has the
  // body word.
  EXPECT_EQ(hits("lovelace grids"), std::vector<std::string>{open_address(0)});
  // The Cc address matches all three catalogued messages.
  EXPECT_EQ(hits("dee@example"),
            (std::vector<std::string>{open_address(0), open_address(1), open_address(2)}));
  // Folder names match folder entries only; the archived message is not found by its folder's
  // name.
  EXPECT_EQ(hits("archive"), std::vector<std::string>{"mail.folder:archive#open"});
}

TEST_F(MailSearchTest, BlankQueryIsEmptyWithoutAskingTheCatalogue) {
  // The catalogue's query count, taken before and after, shows that blank input never reaches it.
  const auto before = state->catalog().stats().queries;
  for (const char* blank : {"", "   ", "\t \n", "\xC2\xA0 "}) {
    auto page = provider().query_page(blank, std::nullopt, 10, 10);
    ASSERT_TRUE(page.has_value());
    EXPECT_TRUE(page->hits.empty());
    EXPECT_FALSE(page->next.has_value());
  }
  EXPECT_EQ(state->catalog().stats().queries, before);
  // Even with no catalogue at all behind it.
  MailSearchProvider orphan(nullptr, echo);
  EXPECT_TRUE(orphan.query_page("  ", std::nullopt, 10, 10).has_value());
  EXPECT_FALSE(orphan.query_page("spatial", std::nullopt, 10, 10).has_value());

  (void)provider().query_page(" spatial ", std::nullopt, 10, 10);
  EXPECT_EQ(state->catalog().stats().queries, before + 1);
}

TEST_F(MailSearchTest, PagesAreCappedAt256) {
  // 300 more matching messages; the refresh must succeed before paging.
  for (int i = 0; i < 300; ++i) doc.upsert(message("Invoice " + std::to_string(i), "amount due"));
  ASSERT_EQ(refreshed(), std::nullopt);
  struct Case {
    std::size_t page_size, limit, served;
  };
  // A page holds the smallest of the page size, the limit and 256. Each page returns a next cursor
  // that is current for the build that served it.
  for (const Case c : {Case{1000, 1000, 256}, Case{1000, 10, 10}, Case{20, 1000, 20}}) {
    auto page = provider().query_page("invoice", std::nullopt, c.page_size, c.limit);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->hits.size(), c.served) << c.page_size << " " << c.limit;
    ASSERT_TRUE(page->next.has_value());
    EXPECT_TRUE(provider().cursor_is_current(*page->next));
  }
  auto first = provider().query_page("invoice", std::nullopt, 1000, 1000);
  // The cursor continues after the first 256 hits, leaving the other 44 and no further cursor.
  auto rest = provider().query_page("invoice", first->next, 1000, 1000);
  ASSERT_TRUE(rest.has_value());
  EXPECT_EQ(rest->hits.size(), 300u - 256u);
  EXPECT_FALSE(rest->next.has_value());
}

TEST_F(MailSearchTest, ResolvesOnlyIndexedMessagesAndFolderRoles) {
  std::vector<std::string> asked;
  // Records each address the resolver is asked for, showing that it is called once with the
  // canonical address or not at all.
  MailSearchProvider p(state, [&](std::string_view address) {
    asked.emplace_back(address);
    return echo(address);
  });
  const std::string message = message_resource_address(doc.order()[0]);
  std::string upper = message;
  // Uppercases the whole address, then restores the original prefix, so only the id part differs
  // in case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper.replace(0, message_address_prefix.size(), message_address_prefix);
  struct Case {
    std::string address;
    std::optional<std::string> resolved;
  };
  // A message address resolves with or without the open fragment, and with an uppercase id.
  // Trashed, unknown or malformed ids, other fragments, unknown folder names, other kinds and the
  // empty address never reach the resolver.
  const std::vector<Case> cases = {
      {message + "#open", message},
      {message, message},
      {upper, message},
      {message_resource_address(doc.order()[3]), std::nullopt},  // in Trash
      {message_resource_address(Uuid::random_v4()), std::nullopt},
      {"mail.message:not-an-id", std::nullopt},
      {message + "#star", std::nullopt},
      {"mail.folder:junk#open", "mail.folder:junk"},
      {"mail.folder:projects", std::nullopt},
      {"notes.note:42#open", std::nullopt},
      {"calendar.event:" + doc.order()[0].to_string(), std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    asked.clear();
    const auto found = p.resolve(c.address);
    EXPECT_EQ(found.has_value(), c.resolved.has_value()) << c.address;
    if (c.resolved) {
      EXPECT_EQ(asked, std::vector<std::string>{*c.resolved}) << c.address;
    } else {
      EXPECT_TRUE(asked.empty()) << c.address;
    }
  }
  // A provider without a resolver resolves nothing.
  EXPECT_FALSE(MailSearchProvider(state, nullptr).resolve(message).has_value());
}

TEST_F(MailSearchTest, UnchangedRevisionDoesNotRebuild) {
  const auto before = provider().stats();
  // The fixture's first build is generation 1, with 7 folders and 3 messages.
  EXPECT_EQ(before.generation, 1u);
  EXPECT_EQ(before.entries, 10u);
  EXPECT_EQ(state->indexed_revision(), doc.revision());
  // At the indexed revision a refresh has nothing to start.
  EXPECT_EQ(state->refresh_catalog(doc), std::nullopt);
  EXPECT_EQ(provider().stats().generation, before.generation);
  doc.update_read(doc.order()[0], true);
  EXPECT_EQ(refreshed(), std::nullopt);
  // Even a read-flag change moves the revision and causes one more build.
  EXPECT_EQ(provider().stats().generation, before.generation + 1);
  EXPECT_EQ(state->builds_finished(), 2u);
  EXPECT_EQ(provider().name(), "Mail");
}

TEST_F(MailSearchTest, FailedBuildKeepsTheOldContentAndIsReportedUntilItSucceeds) {
  EXPECT_FALSE(state->search_status_resource().has_value());
  // 10 entries is already the current count, so one more message makes the next build fail.
  state->set_limits({.max_entries = 10, .max_text_bytes = 1 << 20});
  doc.upsert(message("Spatial budget", "one too many"));
  const std::string expected =
      "Mail search could not replace its catalogue: the catalogue would hold 11 entries, more "
      "than its limit of 10";
  // The error states both the count and the limit.
  EXPECT_EQ(refreshed(), expected);
  const auto builds = state->builds_finished();
  // Repeated refreshes at that revision report the same error without building again. The
  // generation and the hits stay those of the last good build.
  for (int call = 0; call < 2; ++call) {  // reported on every call, not rebuilt on every call
    EXPECT_EQ(state->refresh_catalog(doc), expected);
    state->wait_for_build();
    EXPECT_EQ(state->builds_finished(), builds);
    EXPECT_EQ(provider().stats().generation, 1u);
    EXPECT_EQ(hits("spatial").size(), 2u);  // the old content answers
    const auto status = state->search_status_resource();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->address, "mail.search-status");
    EXPECT_EQ(status->kind, "mail.search_status");
    EXPECT_EQ(status->label,
              "Search index unavailable: the catalogue would hold 11 entries, more than its "
              "limit of 10");
  }
  // New limits: the next refresh tries again.
  state->set_limits({});
  EXPECT_EQ(refreshed(), std::nullopt);
  // The new message is now indexed.
  EXPECT_EQ(hits("spatial").size(), 3u);
  EXPECT_FALSE(state->search_status_resource().has_value());
  EXPECT_FALSE(state->last_error().has_value());
  // Succeeded at this revision: the next call has nothing to do.
  const auto generation = provider().stats().generation;
  EXPECT_EQ(state->refresh_catalog(doc), std::nullopt);
  state->wait_for_build();
  EXPECT_EQ(provider().stats().generation, generation);
}

TEST(MailCatalogRetry, FailedBuildIsTriedAgainOnceTheIntervalPassed) {
  MailDocument doc;
  struct Case {
    std::chrono::milliseconds interval;
    std::uint64_t builds_after_second_refresh;
  };
  // With no retry interval the second refresh builds again; with an hour's interval it only
  // reports the stored error.
  for (const Case c : {Case{std::chrono::milliseconds(0), 2}, Case{std::chrono::hours(1), 1}}) {
    // The seven folder entries alone exceed a limit of 3, so every build of this empty document
    // fails.
    MailCatalog catalog({.max_entries = 3, .max_text_bytes = 1 << 20}, c.interval);
    (void)catalog.refresh_catalog(doc);
    catalog.wait_for_build();
    // The error is reported whether or not a rebuild ran.
    EXPECT_TRUE(catalog.refresh_catalog(doc).has_value());
    catalog.wait_for_build();
    EXPECT_EQ(catalog.builds_finished(), c.builds_after_second_refresh) << c.interval.count();
    EXPECT_TRUE(catalog.last_error().has_value());
  }
}

TEST(MailCatalogCreate, FirstIndexingFailureIsReportedByTheNextRefresh) {
  MailDocument doc;
  // The first build fails on the folder entries alone.
  auto state = create_catalog(doc, {.max_entries = 3, .max_text_bytes = 1 << 20});
  state->wait_for_build();
  EXPECT_TRUE(state->last_error().has_value());
  // Nothing was ever indexed, so there is no revision.
  EXPECT_FALSE(state->indexed_revision().has_value());
  EXPECT_TRUE(state->refresh_catalog(doc).has_value());
  state->set_limits({});
  (void)state->refresh_catalog(doc);
  state->wait_for_build();
  EXPECT_EQ(state->refresh_catalog(doc), std::nullopt);
  // Only the seven folder entries, since the document has no messages.
  EXPECT_EQ(state->catalog().stats().entries, 7u);
}

// Holds the indexing thread in its after-build call the first time, until
// released, so that a test can act while a build is in hand.
struct HeldWorker {
  // Set when the worker enters the hook for the first time.
  std::promise<void> entered;
  // The test sets this to let the held worker go on.
  std::promise<void> release;
  // Shared so the hook can wait on it from the worker thread.
  std::shared_future<void> released = release.get_future().share();
  // Makes only the first hook call block: exchange returns the earlier value, so later calls
  // return at once.
  std::atomic<bool> held{false};
  // Remembered so the destructor can stop the catalogue.
  MailCatalog* catalog = nullptr;

  // Holds the worker after the next build that finishes from now on (the
  // build already running, if any, finishes first).
  void hold(MailCatalog& c) {
    catalog = &c;
    c.wait_for_build();
    c.set_build_notify([this] {
      if (held.exchange(true)) return;
      entered.set_value();
      released.wait();
    });
  }
  // The worker may still be about to call the hook when a test ends: it
  // stops before the hook's state goes.
  ~HeldWorker() {
    // Stops only when hold was called.
    if (catalog != nullptr) catalog->stop();
  }
};

TEST_F(MailSearchTest, ChangesArrivingDuringABuildEndWithTheNewestContent) {
  HeldWorker worker;
  worker.hold(*state);
  auto entered = worker.entered.get_future();
  const Uuid id = doc.order()[0];
  auto rename = [&](std::string subject) {
    MessageRecord m = *doc.get(id);
    m.subject = std::move(subject);
    doc.upsert(std::move(m));
    return state->refresh_catalog(doc);
  };
  // This refresh starts the budget build, whose worker is held in the hook once it finishes.
  EXPECT_EQ(rename("Quarterly budget"), std::nullopt);
  entered.wait();  // that build is done; the thread is held before taking the next
  // Three more revisions arrive while the worker is held.
  for (const char* subject : {"Weekly hiring", "Monthly roadmap", "Yearly offsite"}) {
    EXPECT_EQ(rename(subject), std::nullopt);
  }
  // Once released, the worker builds once at the newest revision rather than once per rename.
  worker.release.set_value();
  state->wait_for_build();

  EXPECT_EQ(state->builds_finished(), 3u);  // the first, the budget, and only the newest after it
  EXPECT_EQ(state->indexed_revision(), doc.revision());
  EXPECT_EQ(hits("yearly offsite"), std::vector<std::string>{open_address(0)});
  // None of the older subjects remain in the index.
  for (const char* old : {"quarterly", "weekly", "monthly"}) EXPECT_TRUE(hits(old).empty()) << old;
}

TEST_F(MailSearchTest, StoppingDropsTheWaitingBuildAndKeepsTheContentAnswering) {
  HeldWorker worker;
  worker.hold(*state);
  auto entered = worker.entered.get_future();
  // This build runs, and its worker is held in the hook afterwards.
  doc.upsert(message("Spatial budget", "built before the stop"));
  (void)state->refresh_catalog(doc);
  entered.wait();
  // This revision waits behind the held worker.
  doc.upsert(message("Spatial hiring", "waiting when the stop came"));
  (void)state->refresh_catalog(doc);

  // stop runs on another thread so that this thread can release the worker afterwards.
  auto stopped = std::async(std::launch::async, [&] { state->stop(); });
  state->wait_for_build();  // returns once the stop began, with a build still waiting
  worker.release.set_value();
  stopped.get();

  // The waiting build never ran.
  EXPECT_EQ(state->builds_finished(), 2u);
  EXPECT_EQ(hits("spatial").size(), 3u);  // the content of the build before the stop
  doc.upsert(message("Spatial roadmap", "after the stop"));
  EXPECT_EQ(state->refresh_catalog(doc), std::nullopt);  // nothing to run it
  state->wait_for_build();
  EXPECT_EQ(state->builds_finished(), 2u);
}

TEST(MailCatalogLifetime, DestroyedWhileALargeBuildRuns) {
  MailDocument doc;
  std::string body;
  // 3000 messages of 150 words each make a large build.
  for (int i = 0; i < 150; ++i) body += "word" + std::to_string(i) + " ";
  for (int i = 0; i < 3000; ++i) {
    MessageRecord m;
    m.id = Uuid::random_v4();
    m.subject = "Message " + std::to_string(i);
    m.text = body;
    doc.upsert(std::move(m));
  }
  auto state = create_catalog(doc);
  std::weak_ptr<MailCatalog> gone = state;
  // The provider holds its own shared pointer to the catalogue.
  std::optional<MailSearchProvider> kept(std::in_place, state, echo);
  state.reset();
  EXPECT_FALSE(gone.expired());  // the provider keeps it
  kept.reset();
  EXPECT_TRUE(gone.expired());  // and letting go of it joined the thread mid-build
}

}  // namespace
}  // namespace mail
