/*
 * Tests the search text normaliser, the token and gram extractors, SearchCatalog ranking, paging
 * and limits, and SharedSearchCatalog, including replacement while a reader queries. The fixture
 * fills a catalogue named Notes with five entries in SetUp, so each fixture test starts at
 * generation 1. A successful replace installs a whole new content and raises the generation, which
 * makes earlier cursors stale. A refused replace leaves the content and generation as they were.
 * Helpers reduce pages to address lists, so ranking is compared as plain vectors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zarn_ui/search.h"

namespace zarn_ui {
namespace {

// Every entry gets kind label "Note" and both trailing optional fields empty; text defaults to
// empty for title-only entries.
SearchEntry entry(std::string address, std::string title, std::string text = "") {
  return SearchEntry{std::move(address), std::move(title), "Note",
                     std::move(text),    std::nullopt,     std::nullopt};
}

// Keeps hit addresses in page order, so a test compares the ranking as a whole.
std::vector<std::string> addresses(const SearchPage& page) {
  std::vector<std::string> out;
  for (const SearchHit& h : page.hits) out.push_back(h.address);
  return out;
}

// One page of up to 1000 hits with no cursor covers every fixture here, so the result is the full
// ranked list. A failed query is recorded as a test failure and yields an empty list.
std::vector<std::string> all_hits(const SearchCatalog& catalog, std::string_view query) {
  auto page = catalog.query_page(query, std::nullopt, 1000);
  EXPECT_TRUE(page.has_value()) << page.error();
  return page ? addresses(*page) : std::vector<std::string>{};
}

// Text is lowercased, diacritics and special Latin letters fold to ASCII (ß to ss, Æ to ae),
// full-width forms fold too, and other scripts are only lowercased. Punctuation, symbols, emoji,
// whitespace and invalid UTF-8 become single spaces between words. Soft hyphens and zero-width
// spaces vanish without splitting the word, so "3×4÷2" gives "3 4 2" but the hyphenated word stays
// one.
TEST(SearchText, Normalizes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"Hello, World!", "hello world"},
      {"  --Leading and trailing--  ", "leading and trailing"},
      {"Café Crème brûlée", "cafe creme brulee"},
      {"Straße Ærø Œuvre Þing", "strasse aero oeuvre thing"},
      {"Łódź Dvořák Şişli Ĳssel", "lodz dvorak sisli ijssel"},
      {"ÀÉÎÕÜÝ àéîõüÿ", "aeiouy aeiouy"},
      {"e\xCC\x81t\xC3\xA9", "ete"},  // a combining accent stays in its word
      {"co\xC2\xADop\xE2\x80\x8B"
       "erate",
       "cooperate"},  // soft hyphen, zero-width space
      {"3×4÷2", "3 4 2"},
      {"Re: [Q3] «plan»—final…", "re q3 plan final"},
      {"Привет МИР", "привет мир"},
      {"ΑΘΗΝΑ", "αθηνα"},
      {"日本語 テスト", "日本語 テスト"},
      {"Ｆｕｌｌ１２", "full12"},
      {"tabs\tand\nnew\r\nlines", "tabs and new lines"},
      {"emoji 🎉 party", "emoji party"},
      {"bad \xFF\xFE bytes \xC3", "bad bytes"},  // invalid and cut-off sequences
      {"over\xC0\xAFlong \xED\xA0\x80surrogate", "over long surrogate"},
      {"", ""},
      {" \t ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_search_text(c.in), c.out) << c.in;
}

// index_tokens keeps each distinct word once, in first-seen order. index_grams breaks words of
// three or more characters into three-character windows and keeps shorter words whole, again
// without duplicates: "plans ox plan" gives pla, lan, ans, then ox, and nothing new from plan.
TEST(SearchText, TokensAndGramsAreDistinct) {
  EXPECT_EQ(index_tokens("plan the plan now"), (std::vector<std::string>{"plan", "the", "now"}));
  EXPECT_EQ(index_grams("plans ox plan"), (std::vector<std::string>{"pla", "lan", "ans", "ox"}));
  // Grams count characters: a Cyrillic word of four letters has two.
  EXPECT_EQ(index_grams("мира"), (std::vector<std::string>{"мир", "ира"}));
}

// The word budget appears in each of the ranking tiers: as a whole title word (n:1), as a title
// prefix (n:5), as a text word (n:2) and only inside a longer word (n:4). The tests rely on this
// spread.
class SearchCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto filled = catalog.replace({
        entry("n:1", "Quarterly budget", "numbers for the board"),
        entry("n:2", "Lunch", "the budget lunch with Zoë on Friday"),
        entry("n:3", "Travel plans", "Flights to Zürich, hotel booking"),
        entry("n:4", "Notes", "rebudgeting after the audit"),
        entry("n:5", "Budgets", "yearly"),
    });
    ASSERT_TRUE(filled.has_value()) << filled.error();
  }
  // The constructor argument is the catalogue's name; the single replace in SetUp is why tests
  // expect generation 1.
  SearchCatalog catalog{"Notes"};
};

// Each case goes through all_hits, so the expected list is the full ranking in order, not just the
// set of matches.
TEST_F(SearchCatalogTest, MatchesPrefixInfixAndEveryWord) {
  struct Case {
    std::string query;
    std::vector<std::string> hits;
  };
  const std::vector<Case> cases = {
      // Exact title token, then prefix in title, then exact in text, then infix.
      {"budget", {"n:1", "n:5", "n:2", "n:4"}},
      {"bud", {"n:1", "n:5", "n:2", "n:4"}},
      {"udge", {"n:1", "n:5", "n:2", "n:4"}},  // infix only: titles first, then entry order
      {"ud", {}},                              // under three characters: prefixes only
      {"budget lunch", {"n:2"}},               // every word must match
      {"budget flights", {}},
      {"zurich", {"n:3"}},  // diacritics folded on both sides
      {"ZÜRICH", {"n:3"}},
      {"zoe fri", {"n:2"}},
      {"hotel, booking!", {"n:3"}},
      {"   ", {}},
      {"nothing", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(all_hits(catalog, c.query), c.hits) << c.query;
}

// Four hits fit a page of ten, so next is empty. Scores fall strictly in ranking order, so no two
// of the four tiers tie.
TEST_F(SearchCatalogTest, HitsCarryTheEntryAndItsScore) {
  auto page = catalog.query_page("budget", std::nullopt, 10);
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->hits.size(), 4u);
  EXPECT_EQ(page->hits[0].title, "Quarterly budget");
  EXPECT_EQ(page->hits[0].kind_label, "Note");
  EXPECT_GT(page->hits[0].score, page->hits[1].score);
  EXPECT_GT(page->hits[1].score, page->hits[2].score);
  EXPECT_GT(page->hits[2].score, page->hits[3].score);
  EXPECT_FALSE(page->next.has_value());
}

// A page size of three splits the four budget hits 3 + 1. The first cursor is current and leads to
// n:4 with no further cursor. A page size of zero is refused. After replace the generation moves
// on, so the old cursor is no longer current. Following it fails with an out-of-date error instead
// of paging through different content.
TEST_F(SearchCatalogTest, PagesFollowCursorsOfTheirOwnContent) {
  auto first = catalog.query_page("budget", std::nullopt, 3);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(addresses(*first), (std::vector<std::string>{"n:1", "n:5", "n:2"}));
  ASSERT_TRUE(first->next.has_value());
  EXPECT_TRUE(catalog.cursor_is_current(*first->next));

  auto second = catalog.query_page("budget", first->next, 3);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(addresses(*second), (std::vector<std::string>{"n:4"}));
  EXPECT_FALSE(second->next.has_value());

  EXPECT_FALSE(catalog.query_page("budget", std::nullopt, 0).has_value());

  ASSERT_TRUE(catalog.replace({entry("n:9", "Budget")}).has_value());
  EXPECT_FALSE(catalog.cursor_is_current(*first->next));
  auto stale = catalog.query_page("budget", first->next, 3);
  ASSERT_FALSE(stale.has_value());
  EXPECT_NE(stale.error().find("out of date"), std::string::npos) << stale.error();
}

// After SetUp there are five entries at generation 1, and there are more grams than tokens because
// a word of n characters yields n − 2 windows. Each query_page call raises the queries count by
// one.
TEST_F(SearchCatalogTest, StatsCountContent) {
  const SearchStats before = catalog.stats();
  EXPECT_EQ(before.entries, 5u);
  EXPECT_EQ(before.generation, 1u);
  EXPECT_GT(before.tokens, 10u);
  EXPECT_GT(before.grams, before.tokens);
  (void)catalog.query_page("lunch", std::nullopt, 5);
  EXPECT_EQ(catalog.stats().queries, before.queries + 1);
}

// Each limit refuses the ten-memo replacement on its own: nine entries allowed, or too little
// text. The message is matched by substring. After each refusal the generation is still 1 and the
// old four-hit ranking still answers. An empty SearchLimits then accepts all ten.
TEST_F(SearchCatalogTest, RefusedReplacementKeepsTheContent) {
  struct Case {
    SearchLimits limits;
    std::string says;
  };
  std::vector<SearchEntry> bigger;
  for (int i = 0; i < 10; ++i) bigger.push_back(entry("m:" + std::to_string(i), "Memo", "budget"));
  const std::vector<Case> cases = {
      {{.max_entries = 9, .max_text_bytes = 1 << 20}, "10 entries"},
      {{.max_entries = 100, .max_text_bytes = 99}, "100 bytes of text"},
  };
  for (const Case& c : cases) {
    catalog.set_limits(c.limits);
    auto refused = catalog.replace(bigger);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find(c.says), std::string::npos) << refused.error();
    EXPECT_EQ(catalog.stats().generation, 1u);
    EXPECT_EQ(all_hits(catalog, "budget"), (std::vector<std::string>{"n:1", "n:5", "n:2", "n:4"}));
  }
  catalog.set_limits({});
  ASSERT_TRUE(catalog.replace(bigger).has_value());
  EXPECT_EQ(all_hits(catalog, "budget").size(), 10u);
}

// A max_entries of 1 refuses the two-entry replace and keeps "a". After the limits are lifted, the
// second successful replace is generation 2, so cursor {1, 0} from the first content is no longer
// current.
TEST(SharedSearchCatalog, ReplacesAndAnswersLikeTheCatalogue) {
  SharedSearchCatalog shared("Notes", {.max_entries = 1, .max_text_bytes = 1 << 20});
  EXPECT_EQ(shared.name(), "Notes");
  ASSERT_TRUE(shared.replace({entry("a", "Alpha")}).has_value());
  EXPECT_FALSE(shared.replace({entry("b", "Beta"), entry("c", "Gamma")}).has_value());
  auto page = shared.query_page("alp", std::nullopt, 5);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(addresses(*page), std::vector<std::string>{"a"});
  shared.set_limits({});
  ASSERT_TRUE(shared.replace({entry("b", "Beta"), entry("c", "Gamma")}).has_value());
  EXPECT_EQ(shared.stats().entries, 2u);
  EXPECT_EQ(shared.stats().generation, 2u);
  EXPECT_FALSE(shared.cursor_is_current({1, 0}));
}

// Entries shared with whoever keeps them answer as entries handed over, and
// the catalogue keeps those very entries, untouched, instead of copies.
TEST(SharedSearchCatalog, SharedEntriesAnswerLikeEntriesHandedOver) {
  const std::vector<SearchEntry> values = {
      entry("n:1", "Quarterly budget", "numbers for the board"),
      entry("n:2", "Lunch", "the budget lunch with Zoë on Friday"),
      entry("n:3", "Travel plans", "Flights to Zürich, hotel booking"),
  };
  // Each value is copied once into a shared entry, so a use count of 2 can only come from the
  // catalogue holding that same object.
  std::vector<std::shared_ptr<const SearchEntry>> kept;
  for (const SearchEntry& e : values) kept.push_back(std::make_shared<const SearchEntry>(e));
  SharedSearchCatalog by_value("Notes");
  SharedSearchCatalog shared("Notes");
  ASSERT_TRUE(by_value.replace(values).has_value());
  ASSERT_TRUE(shared.replace(kept).has_value());
  // Queries cover a whole word, an infix, folded diacritics, two words and no match. Both
  // catalogues must give the same addresses, titles and scores for each.
  for (const std::string query : {"budget", "udge", "zurich", "lunch friday", "nothing"}) {
    auto a = by_value.query_page(query, std::nullopt, 10);
    auto b = shared.query_page(query, std::nullopt, 10);
    ASSERT_TRUE(a && b) << query;
    ASSERT_EQ(addresses(*a), addresses(*b)) << query;
    for (std::size_t i = 0; i < a->hits.size(); ++i) {
      EXPECT_EQ(a->hits[i].title, b->hits[i].title) << query;
      EXPECT_EQ(a->hits[i].score, b->hits[i].score) << query;
    }
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i]->address, values[i].address);
    EXPECT_EQ(kept[i]->title, values[i].title);
    EXPECT_EQ(kept[i]->text, values[i].text) << "its text is the keeper's";
    EXPECT_EQ(kept[i].use_count(), 2) << "held by the catalogue, not copied";
  }
  // A later content lets them go.
  ASSERT_TRUE(shared.replace(std::vector<SearchEntry>{entry("n:9", "Memo")}).has_value());
  for (const auto& e : kept) EXPECT_EQ(e.use_count(), 1);
}

// Readers never see half a replacement: every answer is one whole content.
TEST(SharedSearchCatalog, QueriesDuringReplacementSeeOldOrNewContent) {
  // The writer alternates contents of 20 and 10 entries for 50 rounds while the reader keeps
  // querying. Each page must hold 10 or 20 hits, never a mix, and the 51 replaces leave generation
  // 51.
  SharedSearchCatalog shared("Notes");
  auto content = [](int n) {
    std::vector<SearchEntry> entries;
    for (int i = 0; i < n; ++i) entries.push_back(entry("e:" + std::to_string(i), "Report"));
    return entries;
  };
  ASSERT_TRUE(shared.replace(content(10)).has_value());
  std::atomic<bool> done = false;
  // Only the reader thread appends to seen; the main thread reads it after join, which orders the
  // accesses.
  std::vector<std::size_t> seen;
  std::thread reader([&] {
    while (!done) {
      auto page = shared.query_page("report", std::nullopt, 100);
      // A page size of 100 exceeds both contents, so the hit count equals the entry count of the
      // content that answered.
      if (page) seen.push_back(page->hits.size());
    }
  });
  for (int round = 0; round < 50; ++round) {
    // Round 0 gives 20 after the initial 10, then 10 and 20 alternate, so every round changes the
    // content.
    ASSERT_TRUE(shared.replace(content(round % 2 ? 10 : 20)).has_value());
  }
  done = true;
  reader.join();
  for (const std::size_t n : seen) EXPECT_TRUE(n == 10 || n == 20) << n;
  EXPECT_EQ(shared.stats().generation, 51u);
}

}  // namespace
}  // namespace zarn_ui
