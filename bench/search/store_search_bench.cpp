// The account store's full-text search at 100,000 stored messages: what the
// window's search pays per keystroke (MailStore::search for its 200 hits,
// records read back) and one stored message read by id (a hit opened).
// The store is filled once, in a temporary folder removed at exit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/store/mail_store.h"

namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t stored = 100'000;

const char* const words[] = {
    "meeting", "project", "review",  "budget",    "quarter",  "release",  "schedule", "invoice",
    "payment", "draft",   "design",  "pipeline",  "deadline", "customer", "support",  "server",
    "backup",  "update",  "account", "calendar",  "travel",   "hotel",    "flight",   "report",
    "agenda",  "team",    "hiring",  "interview", "lunch",    "coffee",   "friday",   "office",
    "network", "latency", "memory",  "cache",     "storage",  "cluster",  "incident", "roadmap",
    "sprint",  "patch",   "merge",   "branch",    "test",     "feature",  "order",    "refund",
    "café",    "Zürich",  "résumé",  "garden",    "harbour",  "violin",   "granite",  "orchard"};

struct Fixture {
  fs::path dir;
  std::unique_ptr<mail::store::MailStore> store;
  std::vector<mail::Uuid> ids;
  // Messages with a 256 KB body (text and HTML), plain and with an attachment.
  std::vector<mail::Uuid> large_plain, large_attached;

  Fixture() {
    dir = fs::temp_directory_path() / ("zarn-store-search-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    auto opened = mail::store::MailStore::open(dir / "bench.sqlite");
    if (!opened) throw std::runtime_error(opened.error().message);
    store = std::make_unique<mail::store::MailStore>(std::move(*opened));
    std::mt19937 rng(7);
    // Word frequency falls off: the first words are common, the last rare.
    std::discrete_distribution<std::size_t> pick = [] {
      std::vector<double> w;
      for (std::size_t i = 0; i < std::size(words); ++i) w.push_back(1.0 / (1.0 + i));
      return std::discrete_distribution<std::size_t>(w.begin(), w.end());
    }();
    auto phrase = [&](int n) {
      std::string out;
      for (int i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += words[pick(rng)];
      }
      return out;
    };
    std::vector<mail::store::StoredMessage> chunk;
    for (std::uint32_t uid = 1; uid <= stored; ++uid) {
      mail::store::StoredMessage m;
      m.record.id = mail::Uuid::random_v4();
      m.record.subject = phrase(5);
      m.record.text = phrase(60);
      m.record.from = {"person" + std::to_string(uid % 500) + "@example.org",
                       "Person " + std::to_string(uid % 500)};
      m.record.to = {{"me@example.org", std::nullopt}};
      m.record.message_id = std::to_string(uid) + "@example.org";
      m.record.date = 28'000'000 + uid;
      m.record.location = {"INBOX", 1, uid};
      m.raw = "Subject: " + m.record.subject + "\r\n\r\n" + m.record.text + "\r\n";
      // Every 10,000th holds a 256 KB body; every other of those an attachment too.
      if (uid % 10'000 == 0) {
        std::string body;
        while (body.size() < 256 * 1024) body += phrase(12) + "\n";
        m.record.text = body;
        m.record.html = "<div>" + body + "</div>";
        const bool attached = uid % 20'000 == 0;
        m.raw = "Subject: " + m.record.subject + "\r\nMIME-Version: 1.0\r\n";
        if (attached) {
          m.record.attachments.push_back({"plan.pdf", "application/pdf", {}, {}, 30'000, false});
          m.raw += "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                   "Content-Type: text/plain\r\n\r\n" + body +
                   "\r\n--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; "
                   "filename=plan.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                   std::string(40'000, 'Q') + "\r\n--b--\r\n";
        } else {
          m.raw += "\r\n" + body;
        }
        (attached ? large_attached : large_plain).push_back(m.record.id);
      }
      ids.push_back(m.record.id);
      chunk.push_back(std::move(m));
      if (chunk.size() == 2000) {
        if (!store->put_messages(chunk, std::nullopt)) throw std::runtime_error("fill failed");
        chunk.clear();
      }
    }
  }
  ~Fixture() {
    store.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_StoreSearch(benchmark::State& state, const char* query) {
  Fixture& f = fixture();
  std::size_t hits = 0;
  for (auto _ : state) {
    auto found = f.store->search(query, 200);
    if (!found) state.SkipWithError(found.error().message.c_str());
    hits = found ? found->size() : 0;
    benchmark::DoNotOptimize(found);
  }
  state.counters["hits"] = static_cast<double>(hits);
}

BENCHMARK_CAPTURE(BM_StoreSearch, common_word, "meeting")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StoreSearch, typed_prefix, "bud")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StoreSearch, two_words, "budget zur")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StoreSearch, rare_word, "orchard violin")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StoreSearch, sender, "person42")->Unit(benchmark::kMillisecond);
// Few or no hits: the walk goes through every date.
BENCHMARK_CAPTURE(BM_StoreSearch, few_hits, "person42 orchard violin granite")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StoreSearch, no_match, "xylophone")->Unit(benchmark::kMillisecond);

void BM_StoredMessageById(benchmark::State& state) {
  Fixture& f = fixture();
  std::size_t i = 0;
  for (auto _ : state) {
    auto m = f.store->message(f.ids[(i++ * 7919) % f.ids.size()]);
    if (!m || !*m) state.SkipWithError("message not found");
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_StoredMessageById)->Unit(benchmark::kMicrosecond);

// What opening a message with a 256 KB body reads from the store on the
// window's thread: the record with its text and HTML (and, with an
// attachment, the raw message parsed again for the attachment's content).
void BM_StoredLargeMessageById(benchmark::State& state, bool attached) {
  Fixture& f = fixture();
  const std::vector<mail::Uuid>& ids = attached ? f.large_attached : f.large_plain;
  std::size_t i = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto m = f.store->message(ids[i++ % ids.size()]);
    if (!m || !*m) state.SkipWithError("message not found");
    bytes = (*m)->text.size() + ((*m)->html ? (*m)->html->size() : 0);
    benchmark::DoNotOptimize(m);
  }
  state.counters["body_bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_StoredLargeMessageById, body_256k, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StoredLargeMessageById, body_256k_attachment, true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
