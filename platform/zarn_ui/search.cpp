// The search catalogue: a token index (token → entries) and a trigram index
// (gram → tokens) over normalised titles and texts, queried word by word.
#include "zarn_ui/search.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

namespace zarn_ui {

namespace {

// Match weights for one query word: an exact token scores 3, a token the word begins scores 2, and
// a token holding it further in scores 1. Each is doubled when the token is in the title, so an
// exact title match scores 6 and an infix text match scores 1.
constexpr double exact_weight = 3;
constexpr double prefix_weight = 2;
constexpr double infix_weight = 1;
constexpr double title_factor = 2;

// One per token and entry. `entry` indexes `Index::entries`, and `in_title` is set when the token
// occurs in the title, even if it also occurs in the text.
struct Posting {
  std::uint32_t entry = 0;
  bool in_title = false;
};

// Lets a map keyed by strings be searched with a string_view.
struct WordHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

// A token of the entry being indexed.
struct OwnToken {
  std::uint32_t token = 0;
  bool in_title = false;
};

// One entry's score for one query word, or for all words so far.
struct Scored {
  std::uint32_t entry = 0;
  double score = 0;
};

std::string count_text(std::size_t n) {
  return std::to_string(n);
}

// Sorted by entry, one element per entry holding its best score.
void keep_best_per_entry(std::vector<Scored>& hits) {
  // Within one entry the highest score comes first, so `unique`, which keeps the first of each
  // run, keeps the best. For example, hits (4,2) (1,1) (4,6) become (1,1) (4,6).
  std::sort(hits.begin(), hits.end(), [](const Scored& a, const Scored& b) {
    return a.entry != b.entry ? a.entry < b.entry : a.score > b.score;
  });
  hits.erase(std::unique(hits.begin(), hits.end(),
                         [](const Scored& a, const Scored& b) { return a.entry == b.entry; }),
             hits.end());
}

// Entries in both (each sorted by entry), their scores summed.
std::vector<Scored> intersect(const std::vector<Scored>& a, const std::vector<Scored>& b) {
  // This is a linear merge walk, so both inputs must be sorted by entry. The output stays sorted
  // by entry, which lets it be intersected with the next word's hits. For example, entry 5 scoring
  // 6 for one word and 2 for another ends with 8.
  std::vector<Scored> out;
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].entry < b[j].entry) {
      ++i;
    } else if (b[j].entry < a[i].entry) {
      ++j;
    } else {
      out.push_back({a[i].entry, a[i].score + b[j].score});
      ++i, ++j;
    }
  }
  return out;
}

}  // namespace

struct SearchCatalog::Index {
  // Shared with whoever handed them in; what a hit shows is read from here.
  std::vector<std::shared_ptr<const SearchEntry>> entries;
  std::vector<std::string> tokens;                                    // distinct, sorted
  std::vector<std::vector<Posting>> postings;                         // per token, by entry
  std::unordered_map<std::string, std::vector<std::uint32_t>> grams;  // → tokens, ascending

  // Every (token, weight) the word matches: tokens it begins, and from three
  // characters on tokens holding it further in.
  std::vector<std::pair<std::uint32_t, double>> matching_tokens(std::string_view word) const;
  // Entries holding a token the word matches, with their best score for it.
  std::vector<Scored> word_hits(std::string_view word) const;
};

std::vector<std::pair<std::uint32_t, double>> SearchCatalog::Index::matching_tokens(
    std::string_view word) const {
  std::vector<std::pair<std::uint32_t, double>> out;
  // Tokens are sorted, so every token the word begins sits in one run starting at `lower_bound`.
  // Only the first token of that run can equal the word.
  for (auto it = std::lower_bound(tokens.begin(), tokens.end(), word);
       it != tokens.end() && it->starts_with(word); ++it) {
    out.emplace_back(static_cast<std::uint32_t>(it - tokens.begin()),
                     *it == word ? exact_weight : prefix_weight);
  }
  // Counts UTF-8 characters, not bytes, by skipping continuation bytes (top bits 10). A word of
  // two two-byte letters counts as 2 characters and gets prefix matches only.
  const auto characters = std::count_if(word.begin(), word.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  });
  if (characters < 3) return out;
  const std::vector<std::string> word_grams = index_grams(word);

  std::vector<const std::vector<std::uint32_t>*> sets;
  for (const std::string& gram : word_grams) {
    const auto found = grams.find(gram);
    // If any of the word's grams is absent from the index, no token can contain the word. Only the
    // prefix matches are returned.
    if (found == grams.end()) return out;
    sets.push_back(&found->second);
  }
  // Intersecting from the smallest list keeps `candidates` small from the start.
  // `set_intersection` relies on each gram list being ascending, which `build` guarantees.
  std::sort(sets.begin(), sets.end(), [](auto* a, auto* b) { return a->size() < b->size(); });
  std::vector<std::uint32_t> candidates = *sets.front();
  for (std::size_t s = 1; s < sets.size() && !candidates.empty(); ++s) {
    std::vector<std::uint32_t> kept;
    std::set_intersection(candidates.begin(), candidates.end(), sets[s]->begin(), sets[s]->end(),
                          std::back_inserter(kept));
    candidates = std::move(kept);
  }
  for (const std::uint32_t token : candidates) {
    const std::string& text = tokens[token];
    // Grams in any order do not make a substring; prefixes are counted above.
    if (!text.starts_with(word) && text.find(word) != std::string::npos) {
      out.emplace_back(token, infix_weight);
    }
  }
  return out;
}

// Expands each matching token into its postings. An entry reached through several tokens keeps
// only its best score. For "cat", an entry with "cat" in its text (3) and "catalog" in its title
// (2×2=4) scores 4.
std::vector<Scored> SearchCatalog::Index::word_hits(std::string_view word) const {
  std::vector<Scored> hits;
  for (const auto& [token, weight] : matching_tokens(word)) {
    for (const Posting& p : postings[token]) {
      hits.push_back({p.entry, p.in_title ? weight * title_factor : weight});
    }
  }
  keep_best_per_entry(hits);
  return hits;
}

// The catalogue starts with an empty index, so queries before the first `replace` return empty
// pages.
SearchCatalog::SearchCatalog(std::string name, SearchLimits limits)
    : name_(std::move(name)), limits_(limits), index_(std::make_shared<const Index>()) {}

SearchCatalog::~SearchCatalog() = default;

namespace {

// Entries handed over by value, kept by the catalogue alone. None when
// memory runs out.
std::optional<std::vector<std::shared_ptr<SearchEntry>>> own_entries(
    std::vector<SearchEntry> entries) {
  // Only allocation failure is turned into `nullopt`. Any other exception from moving the entries
  // propagates.
  try {
    std::vector<std::shared_ptr<SearchEntry>> out;
    out.reserve(entries.size());
    for (SearchEntry& e : entries) out.push_back(std::make_shared<SearchEntry>(std::move(e)));
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Their texts once indexed: no one else reads them.
void drop_texts(std::vector<std::shared_ptr<SearchEntry>>& entries) {
  // Swapping with an empty string frees the text's capacity, which `clear()` would keep. The
  // indexed entries point at these same objects, so their texts are emptied too. Titles and other
  // shown fields stay.
  for (auto& e : entries) std::string().swap(e->text);
}

std::string out_of_memory() {
  return "not enough memory to build the search index";
}

}  // namespace

std::expected<std::shared_ptr<const SearchCatalog::Index>, std::string> SearchCatalog::build(
    std::vector<std::shared_ptr<const SearchEntry>> entries, const SearchLimits& limits) {
  // Entry numbers are stored as `uint32_t` in postings, so the limit is capped at that type's
  // maximum whatever the configured limit is.
  const std::size_t max_entries =
      std::min<std::size_t>(limits.max_entries, std::numeric_limits<std::uint32_t>::max());
  if (entries.size() > max_entries) {
    return std::unexpected("the catalogue would hold " + count_text(entries.size()) +
                           " entries, more than its limit of " + count_text(max_entries));
  }
  std::size_t text_bytes = 0;
  // Counts raw title and text bytes before normalisation, against `max_text_bytes`.
  for (const auto& e : entries) text_bytes += e->title.size() + e->text.size();
  if (text_bytes > limits.max_text_bytes) {
    return std::unexpected("the catalogue would hold " + count_text(text_bytes) +
                           " bytes of text, more than its limit of " +
                           count_text(limits.max_text_bytes));
  }

  // On any failure nothing is installed, so the catalogue keeps serving its previous index.
  try {
    auto index = std::make_shared<Index>();
    index->entries.reserve(entries.size());
    // Token ids in order of first sight while reading; sorted at the end.
    std::unordered_map<std::string, std::uint32_t, WordHash, std::equal_to<>> ids;
    std::vector<std::string> by_id;
    std::vector<std::vector<Posting>> postings;
    std::vector<OwnToken> own;  // this entry's tokens
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const SearchEntry& entry = *entries[e];
      own.clear();
      auto add_tokens = [&](const std::string& text, bool in_title) {
        const std::string normalized = normalize_search_text(text);
        std::string_view rest = normalized;
        while (!rest.empty()) {
          // Words are split on single spaces. When no space remains, `find` returns npos and `min`
          // clamps it to the whole rest. The capped `remove_prefix` also skips the space, or
          // empties `rest` after the last word.
          const std::size_t end = std::min(rest.find(' '), rest.size());
          const std::string_view word = rest.substr(0, end);
          rest.remove_prefix(std::min(end + 1, rest.size()));
          auto it = ids.find(word);
          if (it == ids.end()) {
            // A new token's provisional id is the count of distinct tokens seen so far, which is
            // its slot in `by_id` and `postings`.
            it = ids.emplace(std::string(word), static_cast<std::uint32_t>(by_id.size())).first;
            by_id.push_back(it->first);
            postings.emplace_back();
          }
          own.push_back({it->second, in_title});
        }
      };
      add_tokens(entry.title, true);
      add_tokens(entry.text, false);
      // One posting per token; a title hit wins over a text hit.
      std::sort(own.begin(), own.end(), [](const OwnToken& a, const OwnToken& b) {
        // Within one token, the title occurrence sorts first so that `unique` keeps it. A token
        // seen in both title and text becomes one posting marked as a title hit.
        return a.token != b.token ? a.token < b.token : a.in_title > b.in_title;
      });
      own.erase(
          std::unique(own.begin(), own.end(),
                      [](const OwnToken& a, const OwnToken& b) { return a.token == b.token; }),
          own.end());
      for (const OwnToken& t : own) {
        // Entries are visited in increasing `e`, so every postings list comes out ascending by
        // entry.
        postings[t.token].push_back({static_cast<std::uint32_t>(e), t.in_title});
      }
      // The entry's position in `index->entries` equals `e`, the number its postings carry.
      index->entries.push_back(std::move(entries[e]));
    }
    // The strings are already copied into `by_id`, so the map is freed before the sorted arrays
    // are built.
    ids.clear();

    std::vector<std::uint32_t> order(by_id.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // `order` lists provisional ids in string order, and a token's position in it becomes its
    // final id. If "zoo" was seen first (id 0) and "apple" second (id 1), `order` is [1,0] and
    // "apple" becomes token 0.
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return by_id[a] < by_id[b]; });
    index->tokens.reserve(order.size());
    index->postings.reserve(order.size());
    for (std::uint32_t sorted = 0; sorted < order.size(); ++sorted) {
      index->tokens.push_back(std::move(by_id[order[sorted]]));
      index->postings.push_back(std::move(postings[order[sorted]]));
      for (std::string& gram : index_grams(index->tokens.back())) {
        // Each posting list moves with its token, so `postings[i]` still belongs to `tokens[i]`
        // after renumbering.
        index->grams[std::move(gram)].push_back(sorted);  // ascending: tokens come in order
      }
    }
    return index;
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory());
  } catch (const std::exception& e) {
    return std::unexpected(std::string("the search index could not be built: ") + e.what());
  }
}

std::shared_ptr<const SearchCatalog::Index> SearchCatalog::install(
    std::shared_ptr<const Index> index) {
  // Bumping the generation makes cursors from the previous index stale. The old index is returned
  // so the caller decides where it is freed.
  std::swap(index_, index);
  ++generation_;
  return index;
}

std::expected<void, std::string> SearchCatalog::replace(std::vector<SearchEntry> entries) {
  auto own = own_entries(std::move(entries));
  if (!own) return std::unexpected(out_of_memory());
  // `build` gets const pointers to the same entry objects, so the texts dropped below are the
  // indexed entries' texts. On failure the catalogue keeps its previous index.
  auto built = build({own->begin(), own->end()}, limits_);
  if (!built) return std::unexpected(std::move(built.error()));
  // Once indexed, the texts are read no more.
  drop_texts(*own);
  install(std::move(*built));
  return {};
}

std::expected<void, std::string> SearchCatalog::replace(
    std::vector<std::shared_ptr<const SearchEntry>> entries) {
  // These entries may be shared with the caller, so their texts are left alone.
  auto built = build(std::move(entries), limits_);
  if (!built) return std::unexpected(std::move(built.error()));
  install(std::move(*built));
  return {};
}

std::expected<SearchPage, std::string> SearchCatalog::query_page(std::string_view query,
                                                                 std::optional<SearchCursor> cursor,
                                                                 std::size_t page_size) const {
  // Every call is counted, including calls rejected below. The counter is atomic, so concurrent
  // const queries may bump it.
  queries_.fetch_add(1, std::memory_order_relaxed);
  if (page_size == 0) return std::unexpected(std::string("a search page holds at least one hit"));
  // A cursor's offset refers to one index's ranking. Once `install` has bumped the generation,
  // that offset could skip or repeat hits.
  if (cursor && cursor->generation != generation_) {
    return std::unexpected(
        std::string("these search results are out of date: the catalogue changed, search again"));
  }
  SearchPage page;
  std::vector<Scored> found;
  bool first = true;
  // The first word's hits seed `found`, and each later word keeps only entries it also matches,
  // adding up their scores. An empty query leaves `found` empty and yields an empty page.
  for (const std::string& word : index_tokens(normalize_search_text(query))) {
    std::vector<Scored> hits = index_->word_hits(word);
    found = first ? std::move(hits) : intersect(found, hits);
    first = false;
    if (found.empty()) break;
  }
  // `found` is sorted by entry before this, and the stable sort keeps that order among equal
  // scores. The ranking is therefore the same on every call for one generation, which paging
  // relies on.
  std::stable_sort(found.begin(), found.end(),
                   [](const Scored& a, const Scored& b) { return a.score > b.score; });

  const std::size_t from = cursor ? cursor->offset : 0;
  if (from >= found.size()) return page;
  // This is `min(from + page_size, size)`, written so that a huge `page_size` cannot overflow.
  // With 25 hits, offset 20 and page size 10, only 5 remain, so `to` is 25 and no next cursor is
  // set.
  const std::size_t to = found.size() - from > page_size ? from + page_size : found.size();
  page.hits.reserve(to - from);
  for (std::size_t i = from; i < to; ++i) {
    const SearchEntry& entry = *index_->entries[found[i].entry];
    SearchHit hit{entry.address, entry.title, entry.kind_label, entry.group_label, entry.icon,
                  found[i].score};
    page.hits.push_back(std::move(hit));
  }
  if (to < found.size()) page.next = SearchCursor{generation_, to};
  return page;
}

bool SearchCatalog::cursor_is_current(const SearchCursor& cursor) const {
  return cursor.generation == generation_;
}

SearchStats SearchCatalog::stats() const {
  return {index_->entries.size(), index_->tokens.size(), index_->grams.size(), generation_,
          queries_.load(std::memory_order_relaxed)};
}

std::string SharedSearchCatalog::name() const {
  // Every reader takes `lock_` shared, so reads run side by side and only `install` and
  // `set_limits` exclude them.
  std::shared_lock read(lock_);
  return catalog_.name();
}

void SharedSearchCatalog::set_limits(SearchLimits limits) {
  std::unique_lock write(lock_);
  catalog_.set_limits(limits);
}

std::expected<void, std::string> SharedSearchCatalog::replace(std::vector<SearchEntry> entries) {
  auto own = own_entries(std::move(entries));
  if (!own) return std::unexpected(out_of_memory());
  auto replaced = replace(std::vector<std::shared_ptr<const SearchEntry>>(own->begin(), own->end()));
  // NB: queries read only what a hit shows, never the text.
  drop_texts(*own);
  return replaced;
}

std::expected<void, std::string> SharedSearchCatalog::replace(
    std::vector<std::shared_ptr<const SearchEntry>> entries) {
  // `replacing_` lets only one rebuild run at a time. The build itself runs outside `lock_`, so
  // queries keep using the current index while a new one is built.
  std::lock_guard one_at_a_time(replacing_);
  SearchLimits limits;
  {
    std::shared_lock read(lock_);
    limits = catalog_.limits();
  }
  auto built = SearchCatalog::build(std::move(entries), limits);
  if (!built) return std::unexpected(std::move(built.error()));
  std::shared_ptr<const SearchCatalog::Index> old;  // freed after the lock is released
  std::unique_lock write(lock_);
  // `install` hands back the previous index, which lives on in `old`.
  old = catalog_.install(std::move(*built));
  // Unlocking before `old` goes out of scope means freeing a large previous index does not hold
  // off readers.
  write.unlock();
  return {};
}

std::expected<SearchPage, std::string> SharedSearchCatalog::query_page(
    std::string_view query, std::optional<SearchCursor> cursor, std::size_t page_size) const {
  // Holding the shared lock for the whole query stops `install` from swapping the index while hits
  // are being read from it.
  std::shared_lock read(lock_);
  return catalog_.query_page(query, cursor, page_size);
}

bool SharedSearchCatalog::cursor_is_current(const SearchCursor& cursor) const {
  std::shared_lock read(lock_);
  return catalog_.cursor_is_current(cursor);
}

SearchStats SharedSearchCatalog::stats() const {
  std::shared_lock read(lock_);
  return catalog_.stats();
}

}  // namespace zarn_ui
