// Mail's search catalogue: rebuilding it for a large mailbox, what the UI
// thread pays to hand a change over, and answering one- and two-word queries.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "model/document/mail_document.h"
#include "suite/search/catalog_snapshot.h"
#include "suite/search/mail_catalog.h"
#include "suite/search/provider.h"

namespace {

// 147 words drawn for subjects and bodies; the last few hold accented letters stored as multibyte
// UTF-8, so the catalogue also meets non-ASCII text.
const char* const vocabulary[] = {
    "the",        "and",          "for",        "with",       "that",         "this",
    "from",       "will",         "have",       "are",        "about",        "please",
    "thanks",     "meeting",      "project",    "review",     "budget",       "quarter",
    "release",    "schedule",     "invoice",    "payment",    "contract",     "proposal",
    "draft",      "feedback",     "design",     "spatial",    "index",        "render",
    "compositor", "pipeline",     "deadline",   "customer",   "support",      "ticket",
    "server",     "database",     "migration",  "backup",     "security",     "update",
    "password",   "account",      "calendar",   "invitation", "conference",   "travel",
    "hotel",      "flight",       "booking",    "expenses",   "report",       "analysis",
    "summary",    "agenda",       "minutes",    "action",     "items",        "follow",
    "question",   "answer",       "team",       "hiring",     "interview",    "candidate",
    "offer",      "onboarding",   "training",   "workshop",   "lunch",        "coffee",
    "friday",     "monday",       "tomorrow",   "morning",    "afternoon",    "weekend",
    "holiday",    "vacation",     "office",     "remote",     "network",      "latency",
    "throughput", "benchmark",    "profile",    "memory",     "cache",        "storage",
    "cluster",    "deployment",   "rollback",   "incident",   "postmortem",   "outage",
    "alert",      "monitor",      "dashboard",  "metrics",    "roadmap",      "milestone",
    "sprint",     "backlog",      "estimate",   "priority",   "blocker",      "dependency",
    "library",    "framework",    "patch",      "merge",      "branch",       "commit",
    "test",       "coverage",     "regression", "bug",        "fix",          "feature",
    "request",    "approval",     "signature",  "document",   "attachment",   "spreadsheet",
    "slides",     "presentation", "webinar",    "newsletter", "subscription", "renewal",
    "discount",   "shipping",     "delivery",   "order",      "receipt",      "refund",
    "warranty",   "café",         "résumé",     "naïve",      "Zürich",       "München",
    "Kraków",     "São",          "Paulo",
};
const char* const first_names[] = {"Ada",     "Grace",  "Alan",    "Linus",  "Margaret", "Ken",
                                   "Barbara", "Dennis", "Frances", "Edsger", "Radia",    "Tim"};
const char* const last_names[] = {"Lovelace", "Hopper",   "Turing",  "Torvalds",
                                  "Hamilton", "Thompson", "Liskov",  "Ritchie",
                                  "Allen",    "Dijkstra", "Perlman", "Lee"};

// Joins n words drawn uniformly, each with a 1 in 147 chance, with single spaces between them; n
// of zero gives an empty string.
std::string words(std::mt19937& rng, int n) {
  std::uniform_int_distribution<std::size_t> pick(0, std::size(vocabulary) - 1);
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += vocabulary[pick(rng)];
  }
  return s;
}

// The address joins the name's parts with a dot and lowercases it byte by byte; the cast to
// unsigned char keeps std::tolower defined for every char value.
mail::Address person(std::mt19937& rng) {
  const auto f = first_names[rng() % std::size(first_names)];
  const auto l = last_names[rng() % std::size(last_names)];
  std::string email = std::string(f) + "." + l + "@example.org";
  for (char& c : email) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return {email, std::string(f) + " " + l};
}

// Subjects of 4–9 words with a ticket number now and then; bodies of 1–2 KB
// in paragraphs, with order numbers that are nearly unique tokens.
mail::MailDocument mailbox(std::size_t count) {
  // A fixed seed gives the same subjects, bodies and people every run; the ids come from
  // Uuid::random_v4, not from this generator, so they differ.
  std::mt19937 rng(20261212);
  mail::MailDocument doc;
  for (std::size_t i = 0; i < count; ++i) {
    mail::MessageRecord m;
    m.id = mail::Uuid::random_v4();
    m.from = person(rng);
    m.to = {person(rng)};
    // Every third message gets a second recipient, and every fourth a reply prefix.
    if (i % 3 == 0) m.to.push_back(person(rng));
    m.subject = (i % 4 == 0 ? "Re: " : "") + words(rng, 4 + static_cast<int>(rng() % 6));
    // Every seventh subject ends in a five-digit ticket number, 10000 through 99999.
    if (i % 7 == 0) m.subject += " #" + std::to_string(10000 + rng() % 90000);
    // The target is 1024 to 2047 bytes. It is checked before each paragraph, so a text at 1000
    // bytes with target 1024 gets one more whole paragraph and overshoots.
    const std::size_t target = 1024 + rng() % 1024;
    while (m.text.size() < target) {
      m.text += words(rng, 12 + static_cast<int>(rng() % 20)) + ". Order " +
                std::to_string(rng() % 1000000) + ".\n\n";
    }
    m.date = static_cast<std::int64_t>(i);
    m.folder = i % 10 == 0 ? mail::FolderRole::Archive : mail::FolderRole::Inbox;
    doc.upsert(std::move(m));
  }
  return doc;
}

mail::MailDocument& shared_mailbox() {
  // Built once, on first use, and shared by every benchmark; BM_CatalogRebuild and
  // BM_CatalogHandOverOneChanged change its first message, so benchmarks that run later see those
  // changes.
  static mail::MailDocument doc = mailbox(10'000);
  return doc;
}

void set_counters(benchmark::State& state, const mail::MailCatalog& catalog) {
  const auto stats = catalog.catalog().stats();
  state.counters["entries"] = static_cast<double>(stats.entries);
  state.counters["tokens"] = static_cast<double>(stats.tokens);
  state.counters["grams"] = static_cast<double>(stats.grams);
}

// From a change to its content answering: the hand-over and the whole build on
// the indexing thread.
void BM_CatalogRebuild(benchmark::State& state) {
  mail::MailDocument& doc = shared_mailbox();
  mail::MailCatalog catalog;
  const mail::Uuid first = doc.order().front();
  bool read = false;
  for (auto _ : state) {
    state.PauseTiming();
    doc.update_read(first, read = !read);  // a new revision: the next refresh rebuilds
    state.ResumeTiming();
    (void)catalog.refresh_catalog(doc);
    // Waiting here keeps the build on the indexing thread inside the timed region; UseRealTime
    // below makes that wall time count rather than this thread's CPU time.
    catalog.wait_for_build();
  }
  // Checked once after the loop, so a failing build still runs every iteration before the
  // benchmark is marked skipped.
  if (auto error = catalog.last_error()) state.SkipWithError(error->c_str());
  set_counters(state, catalog);
}
BENCHMARK(BM_CatalogRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the UI thread pays when one message changed: the snapshot and the
// hand-over; the build runs untimed.
void BM_CatalogHandOverOneChanged(benchmark::State& state) {
  mail::MailDocument& doc = shared_mailbox();
  mail::MailCatalog catalog;
  const mail::Uuid first = doc.order().front();
  (void)catalog.refresh_catalog(doc);
  // The first build happens before the loop, so each timed refresh follows a finished catalogue
  // rather than an empty one.
  catalog.wait_for_build();
  std::size_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    mail::MessageRecord m = *doc.get(first);
    // The counter makes each subject new, so every upsert is a real change for the next refresh.
    m.subject = "Changed " + std::to_string(++n);
    doc.upsert(std::move(m));
    state.ResumeTiming();
    (void)catalog.refresh_catalog(doc);
    state.PauseTiming();
    // Waiting untimed keeps one build from overlapping the next hand-over, without counting it.
    catalog.wait_for_build();
    state.ResumeTiming();
  }
  if (auto error = catalog.last_error()) state.SkipWithError(error->c_str());
}
BENCHMARK(BM_CatalogHandOverOneChanged)->Unit(benchmark::kMillisecond);

// A snapshot with nothing to reuse, as at start-up.
void BM_CatalogSnapshotCold(benchmark::State& state) {
  const mail::MailDocument& doc = shared_mailbox();
  for (auto _ : state) {
    // A new taker in each iteration has nothing from a previous snapshot to reuse.
    mail::SnapshotTaker taker;
    auto snapshot = taker.take(doc);
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_CatalogSnapshotCold)->Unit(benchmark::kMillisecond);

// The refresh every frame makes when the mail did not change.
void BM_CatalogRefreshUnchanged(benchmark::State& state) {
  const mail::MailDocument& doc = shared_mailbox();
  mail::MailCatalog catalog;
  (void)catalog.refresh_catalog(doc);
  catalog.wait_for_build();
  // The document stays as it was at the build above, so every refresh sees the same content.
  for (auto _ : state) benchmark::DoNotOptimize(catalog.refresh_catalog(doc));
}
BENCHMARK(BM_CatalogRefreshUnchanged)->Unit(benchmark::kNanosecond);

void run_query(benchmark::State& state, const char* query) {
  // One catalogue, built once on first use and waited for, serves every query benchmark; it
  // indexes the shared mailbox as it stands then.
  static const auto catalog = [] {
    auto c = mail::create_catalog(shared_mailbox());
    c->wait_for_build();
    return c;
  }();
  const mail::MailSearchProvider provider(catalog, nullptr);
  std::size_t hits = 0;
  for (auto _ : state) {
    auto page = provider.query_page(query, std::nullopt, 50, 50);
    // A failed query marks the benchmark skipped and stops the loop at once.
    if (!page) {
      state.SkipWithError(page.error().c_str());
      break;
    }
    hits = page->hits.size();
    benchmark::DoNotOptimize(page);
  }
  state.counters["page_hits"] = static_cast<double>(hits);
}

void BM_QueryOneWord(benchmark::State& state) {
  run_query(state, "spatial");
}
void BM_QueryTwoWords(benchmark::State& state) {
  run_query(state, "spatial budget");
}
void BM_QueryInfix(benchmark::State& state) {
  // In the vocabulary, "ploy" occurs only inside "deployment", never at the start of a word.
  run_query(state, "ploy");
}
void BM_QueryRareTwoWords(benchmark::State& state) {
  // Neither word occurs as written in the generated mail: the city appears only with its accent,
  // and "lovel" only as the start of one surname.
  run_query(state, "zurich lovel");
}
BENCHMARK(BM_QueryOneWord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryTwoWords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryInfix)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryRareTwoWords)->Unit(benchmark::kMicrosecond);

}  // namespace

// No Qt application is created, since these benchmarks draw nothing.
BENCHMARK_MAIN();
