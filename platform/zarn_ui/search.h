#pragma once
// The suite's search: applications keep a catalogue of entries (SearchCatalog)
// and answer queries through a SearchProvider the host asks for.
//
//   entries and hits .. SearchEntry, SearchHit, SearchCursor, SearchPage, SearchStats
//   limits ............ SearchLimits (how much one catalogue may hold)
//   text .............. normalize_search_text, index_tokens, index_grams
//   catalogue ......... SearchCatalog (replace, query_page, cursor_is_current, stats)
//   shared handle ..... SharedSearchCatalog (read-write locked, shared by providers)
//   provider .......... SearchProvider (what the host queries)

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_actions/action_spec.h"

namespace zarn_ui {

struct SearchEntry {
  std::string address;  // an action address, "mail.message:…#open"
  std::string title;
  std::string kind_label;
  std::string text;  // searchable text, lines separated by '\n'
  std::optional<std::string> group_label;
  std::optional<std::string> icon;
};

struct SearchHit {
  std::string address;
  std::string title;
  std::string kind_label;
  std::optional<std::string> group_label;
  std::optional<std::string> icon;
  double score = 0;
};

// Where a page ended; valid only for the catalogue content it was made from.
struct SearchCursor {
  std::uint64_t generation = 0;
  std::size_t offset = 0;
  bool operator==(const SearchCursor&) const = default;
};

struct SearchPage {
  std::vector<SearchHit> hits;
  std::optional<SearchCursor> next;  // absent on the last page
};

struct SearchStats {
  std::size_t entries = 0;
  std::size_t tokens = 0;        // distinct
  std::size_t grams = 0;         // distinct
  std::uint64_t generation = 0;  // counts replacements
  std::uint64_t queries = 0;     // queries the catalogue has answered
};

// A replacement beyond these is refused and the previous content stays.
struct SearchLimits {
  std::size_t max_entries = 1'000'000;
  std::size_t max_text_bytes = std::size_t{1} << 30;  // titles and texts together
};

// Lower case, diacritics of Latin letters removed, every run of
// non-alphanumeric characters one space, trimmed.
[[nodiscard]] std::string normalize_search_text(std::string_view text);
// The distinct words of normalised text.
[[nodiscard]] std::vector<std::string> index_tokens(std::string_view normalized);
// The distinct character trigrams of each word of normalised text (words
// shorter than three characters give themselves). Characters, not bytes: a
// gram of Cyrillic text is three letters.
[[nodiscard]] std::vector<std::string> index_grams(std::string_view normalized);

class SearchCatalog {
 public:
  explicit SearchCatalog(std::string name, SearchLimits limits = {});
  ~SearchCatalog();
  const std::string& name() const { return name_; }
  const SearchLimits& limits() const { return limits_; }
  void set_limits(SearchLimits limits) { limits_ = limits; }

  // Replaces the whole content; on failure (over the limits, out of memory)
  // the previous content stays and answers queries.
  std::expected<void, std::string> replace(std::vector<SearchEntry> entries);
  // The same from entries shared with whoever keeps them: the catalogue
  // keeps them too (a hit shows what they hold) instead of copies.
  std::expected<void, std::string> replace(
      std::vector<std::shared_ptr<const SearchEntry>> entries);

  // Hits for every word of the query (a word matches a token it begins, or,
  // from three characters on, any token holding all its grams), best first;
  // `page_size` hits from the cursor on (none: from the start). A cursor of
  // older content, and a page size of 0, are refused. Score: an exact token
  // above a prefix above an infix, a title hit above a text hit, summed over
  // the words; equal scores keep the entry order.
  [[nodiscard]] std::expected<SearchPage, std::string> query_page(
      std::string_view query, std::optional<SearchCursor> cursor, std::size_t page_size) const;
  [[nodiscard]] bool cursor_is_current(const SearchCursor& cursor) const;
  [[nodiscard]] SearchStats stats() const;

 private:
  friend class SharedSearchCatalog;
  struct Index;
  // Builds an index without touching the current one, so that a caller can
  // build it outside any lock and install it afterwards.
  // The index keeps the entries (their texts are read only here).
  static std::expected<std::shared_ptr<const Index>, std::string> build(
      std::vector<std::shared_ptr<const SearchEntry>> entries, const SearchLimits& limits);
  // Swaps the index in; answers the one it replaced.
  std::shared_ptr<const Index> install(std::shared_ptr<const Index> index);

  std::string name_;
  SearchLimits limits_;
  std::shared_ptr<const Index> index_;
  std::uint64_t generation_ = 0;
  mutable std::atomic<std::uint64_t> queries_{0};
};

// A catalogue behind a read-write lock, shared by the application that fills
// it and the providers the host holds. A replacement builds its index outside
// the lock (queries go on answering from the old content) and holds the lock
// only to swap it in; a failed replacement leaves the old content answering.
class SharedSearchCatalog {
 public:
  explicit SharedSearchCatalog(std::string name, SearchLimits limits = {})
      : catalog_(std::move(name), limits) {}

  [[nodiscard]] std::string name() const;
  void set_limits(SearchLimits limits);
  std::expected<void, std::string> replace(std::vector<SearchEntry> entries);
  std::expected<void, std::string> replace(
      std::vector<std::shared_ptr<const SearchEntry>> entries);
  [[nodiscard]] std::expected<SearchPage, std::string> query_page(
      std::string_view query, std::optional<SearchCursor> cursor, std::size_t page_size) const;
  [[nodiscard]] bool cursor_is_current(const SearchCursor& cursor) const;
  [[nodiscard]] SearchStats stats() const;

 private:
  std::mutex replacing_;  // one replacement at a time, so the last one wins
  mutable std::shared_mutex lock_;
  SearchCatalog catalog_;
};

class SearchProvider {
 public:
  virtual ~SearchProvider() = default;
  [[nodiscard]] virtual std::string name() const = 0;
  [[nodiscard]] virtual SearchStats stats() const = 0;
  [[nodiscard]] virtual bool cursor_is_current(const SearchCursor& cursor) const = 0;
  // `limit` is a second cap the host may pass (e.g. its own page budget).
  [[nodiscard]] virtual std::expected<SearchPage, std::string> query_page(
      std::string_view query, std::optional<SearchCursor> cursor, std::size_t page_size,
      std::size_t limit) const = 0;
  // A hit's address back to the resource it stands for; none when unknown.
  [[nodiscard]] virtual std::optional<zarn_actions::Resource> resolve(
      std::string_view address) const = 0;
};

}  // namespace zarn_ui
