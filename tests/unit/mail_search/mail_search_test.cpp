#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail_search/entries.h"
#include "mail_search/mail_catalog.h"
#include "mail_search/provider.h"

namespace mail {
namespace {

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
  void SetUp() override {
    doc.upsert(message("Spatial index design", "R-trees and grids"));
    doc.upsert(message("  ", "a message about spatial audio"));
    doc.upsert(message("Lunch", "Friday at noon", FolderRole::Archive));
    doc.upsert(message("Old spatial notes", "thrown away", FolderRole::Trash));
    state = create_catalog(doc);
  }
  std::vector<std::string> hits(std::string_view query) const {
    auto page = provider().query_page(query, std::nullopt, 50, 50);
    EXPECT_TRUE(page.has_value()) << page.error();
    return page ? addresses(*page) : std::vector<std::string>{};
  }
  MailSearchProvider provider() const { return MailSearchProvider(state, echo); }
  std::string open_address(std::size_t i) const {
    return message_resource_address(doc.order()[i]) + "#open";
  }

  MailDocument doc;
  std::shared_ptr<MailCatalog> state;
};

TEST_F(MailSearchTest, EntriesListFoldersThenMessagesOutsideTrash) {
  const auto entries = catalog_entries(doc);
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
  EXPECT_EQ(first.text,
            "Spatial index design\nAda Lovelace\nada@example.org\n"
            "bob@example.org cy@example.org dee@example.org\nR-trees and grids");
  EXPECT_EQ(entries[8].title, "(no subject)");
  EXPECT_EQ(entries[9].title, "Lunch");
}

TEST_F(MailSearchTest, TrashedMessageLeavesAfterRefreshAndComesBack) {
  EXPECT_EQ(hits("spatial"), (std::vector<std::string>{open_address(0), open_address(1)}));
  const Uuid moved = doc.order()[0];
  doc.update_folder(moved, FolderRole::Trash);
  EXPECT_EQ(hits("spatial").size(), 2u);  // until the next refresh
  EXPECT_EQ(state->refresh_catalog(doc), std::nullopt);
  EXPECT_EQ(hits("spatial"), std::vector<std::string>{open_address(1)});
  EXPECT_FALSE(provider().resolve(open_address(0)).has_value());

  doc.update_folder(moved, FolderRole::Inbox);
  EXPECT_EQ(state->refresh_catalog(doc), std::nullopt);
  EXPECT_EQ(hits("spatial"), (std::vector<std::string>{open_address(0), open_address(1)}));
  EXPECT_TRUE(provider().resolve(open_address(0)).has_value());
}

TEST_F(MailSearchTest, FindsBySenderRecipientsAndFolderName) {
  EXPECT_EQ(hits("lovelace grids"), std::vector<std::string>{open_address(0)});
  EXPECT_EQ(hits("dee@example"),
            (std::vector<std::string>{open_address(0), open_address(1), open_address(2)}));
  EXPECT_EQ(hits("archive"), std::vector<std::string>{"mail.folder:archive#open"});
}

TEST_F(MailSearchTest, BlankQueryIsEmptyWithoutAskingTheCatalogue) {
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
  for (int i = 0; i < 300; ++i) doc.upsert(message("Invoice " + std::to_string(i), "amount due"));
  ASSERT_EQ(state->refresh_catalog(doc), std::nullopt);
  struct Case {
    std::size_t page_size, limit, served;
  };
  for (const Case c : {Case{1000, 1000, 256}, Case{1000, 10, 10}, Case{20, 1000, 20}}) {
    auto page = provider().query_page("invoice", std::nullopt, c.page_size, c.limit);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->hits.size(), c.served) << c.page_size << " " << c.limit;
    ASSERT_TRUE(page->next.has_value());
    EXPECT_TRUE(provider().cursor_is_current(*page->next));
  }
  auto first = provider().query_page("invoice", std::nullopt, 1000, 1000);
  auto rest = provider().query_page("invoice", first->next, 1000, 1000);
  ASSERT_TRUE(rest.has_value());
  EXPECT_EQ(rest->hits.size(), 300u - 256u);
  EXPECT_FALSE(rest->next.has_value());
}

TEST_F(MailSearchTest, ResolvesOnlyIndexedMessagesAndFolderRoles) {
  std::vector<std::string> asked;
  MailSearchProvider p(state, [&](std::string_view address) {
    asked.emplace_back(address);
    return echo(address);
  });
  const std::string message = message_resource_address(doc.order()[0]);
  std::string upper = message;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper.replace(0, message_address_prefix.size(), message_address_prefix);
  struct Case {
    std::string address;
    std::optional<std::string> resolved;
  };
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
  EXPECT_FALSE(MailSearchProvider(state, nullptr).resolve(message).has_value());
}

TEST_F(MailSearchTest, UnchangedRevisionDoesNotRebuild) {
  const auto before = provider().stats();
  EXPECT_EQ(before.generation, 1u);
  EXPECT_EQ(before.entries, 10u);
  EXPECT_EQ(state->indexed_revision(), doc.revision());
  EXPECT_EQ(state->refresh_catalog(doc), std::nullopt);
  EXPECT_EQ(provider().stats().generation, before.generation);
  doc.update_read(doc.order()[0], true);
  EXPECT_EQ(state->refresh_catalog(doc), std::nullopt);
  EXPECT_EQ(provider().stats().generation, before.generation + 1);
  EXPECT_EQ(provider().name(), "Mail");
}

TEST_F(MailSearchTest, FailedReplacementIsReportedRetriedAndCleared) {
  EXPECT_FALSE(state->search_status_resource().has_value());
  state->set_limits({.max_entries = 10, .max_text_bytes = 1 << 20});
  doc.upsert(message("Spatial budget", "one too many"));
  const std::string expected =
      "Mail search could not replace its catalogue: the catalogue would hold 11 entries, more "
      "than its limit of 10";
  for (int call = 0; call < 2; ++call) {  // every call retries and reports
    EXPECT_EQ(state->refresh_catalog(doc), expected);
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
  state->set_limits({});
  EXPECT_EQ(state->refresh_catalog(doc), std::nullopt);
  EXPECT_EQ(hits("spatial").size(), 3u);
  EXPECT_FALSE(state->search_status_resource().has_value());
  EXPECT_FALSE(state->last_error().has_value());
  // Succeeded at this revision: the next call has nothing to do.
  const auto generation = provider().stats().generation;
  EXPECT_EQ(state->refresh_catalog(doc), std::nullopt);
  EXPECT_EQ(provider().stats().generation, generation);
}

TEST(MailCatalogCreate, FirstIndexingFailureIsReportedByTheNextRefresh) {
  MailDocument doc;
  auto state = create_catalog(doc, {.max_entries = 3, .max_text_bytes = 1 << 20});
  EXPECT_TRUE(state->last_error().has_value());
  EXPECT_FALSE(state->indexed_revision().has_value());
  EXPECT_TRUE(state->refresh_catalog(doc).has_value());
  state->set_limits({});
  EXPECT_EQ(state->refresh_catalog(doc), std::nullopt);
  EXPECT_EQ(state->catalog().stats().entries, 7u);
}

}  // namespace
}  // namespace mail
