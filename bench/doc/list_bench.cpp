// The message list over large documents: folder conversations, the list's
// search (scan 4096, 200 results), a full-document search, and the rows the
// list rebuilds every frame, the conversations following one change, and the
// reader's conversation of a newly selected message.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <map>

#include "corpus.h"
#include "model/conversations/conversation_index.h"
#include "model/conversations/list_model.h"

namespace {

const mail::MailDocument& document(std::size_t n) {
  static std::map<std::size_t, mail::MailDocument> cache;
  auto it = cache.find(n);
  if (it == cache.end()) it = cache.emplace(n, bench_mail::generated_document(n)).first;
  return it->second;
}

void BM_ConversationsInFolder(benchmark::State& state) {
  const auto& doc = document(static_cast<std::size_t>(state.range(0)));
  std::size_t groups = 0;
  for (auto _ : state) {
    auto c = mail::conversations_in_folder(doc, mail::FolderRole::Inbox);
    groups = c.size();
    benchmark::DoNotOptimize(c);
  }
  state.counters["conversations"] = static_cast<double>(groups);
}
BENCHMARK(BM_ConversationsInFolder)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// The list's own search: no hit, so the scan runs to its 4096 limit.
void BM_SearchListLimits(benchmark::State& state) {
  const auto& doc = document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = mail::search_messages(doc, "no such words here", std::nullopt,
                                   mail::list_search_scan_limit, mail::list_search_result_limit);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SearchListLimits)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Every message examined: no limits, a query that matches nothing.
void BM_SearchWholeDocument(benchmark::State& state) {
  const auto& doc = document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = mail::search_messages(doc, "no such words here", std::nullopt, SIZE_MAX, SIZE_MAX);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SearchWholeDocument)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// A common query with many hits: the result limit ends it.
void BM_SearchCommonWord(benchmark::State& state) {
  const auto& doc = document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = mail::search_messages(doc, "budget", std::nullopt, mail::list_search_scan_limit,
                                   mail::list_search_result_limit);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SearchCommonWord)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_VisibleRowsFolder(benchmark::State& state) {
  const auto& doc = document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto rows = mail::visible_rows(doc, "", mail::FolderRole::Inbox);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_VisibleRowsFolder)->Arg(10000)->Unit(benchmark::kMillisecond);

// Building the conversations of the Inbox from scratch, and the heap the
// built index keeps (what stays allocated once the build's scratch is gone).
void BM_ConversationIndexBuild(benchmark::State& state) {
  const auto& doc = document(static_cast<std::size_t>(state.range(0)));
  const std::size_t in_folder = doc.count_in_folder(mail::FolderRole::Inbox);
  std::size_t kept = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const auto before = mallinfo2().uordblks;
    mail::ConversationIndex index(doc, mail::FolderRole::Inbox);
    kept = mallinfo2().uordblks - before;
    benchmark::DoNotOptimize(index.rows().data());
  }
  state.counters["messages"] = static_cast<double>(in_folder);
  state.counters["bytes"] = static_cast<double>(kept);
  state.counters["bytes_per_message"] = static_cast<double>(kept) / static_cast<double>(in_folder);
}
BENCHMARK(BM_ConversationIndexBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The conversations kept in step with the document: one message changes
// (its flag, or it arrives as a reply to the newest thread and goes again),
// then the index follows. Against BM_ConversationsInFolder at the same size.
void BM_ConversationsFollowOneChange(benchmark::State& state) {
  mail::MailDocument doc = document(static_cast<std::size_t>(state.range(0)));
  mail::ConversationIndex index(doc, mail::FolderRole::Inbox);
  const bool arrive = state.range(1) != 0;
  const mail::MessageRecord* newest = doc.messages_in_folder(mail::FolderRole::Inbox).front();
  mail::MessageRecord reply = *newest;
  reply.id = mail::Uuid::random_v4();
  reply.message_id = "bench-reply@zarn.example";
  reply.in_reply_to = newest->message_id;
  reply.date = newest->date + 1;
  const mail::Uuid flagged = newest->id;
  bool read = false;
  std::size_t step = 0;
  for (auto _ : state) {
    if (!arrive) {
      doc.update_read(flagged, read = !read);
    } else if (step++ % 2 == 0) {
      doc.upsert(reply);
    } else {
      doc.remove(reply.id);
    }
    if (!index.follow(doc)) state.SkipWithError("the index lost the document");
    benchmark::DoNotOptimize(index.rows().data());
  }
  state.counters["conversations"] = static_cast<double>(index.rows().size());
}
BENCHMARK(BM_ConversationsFollowOneChange)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMicrosecond);

// A chunk of a sync at once: `burst` messages arrive (a third of them
// replies to messages already there), then go again; the index follows
// each time.
void BM_ConversationsFollowBurst(benchmark::State& state) {
  mail::MailDocument doc = document(static_cast<std::size_t>(state.range(0)));
  const auto burst = static_cast<std::size_t>(state.range(1));
  mail::ConversationIndex index(doc, mail::FolderRole::Inbox);
  const std::vector<const mail::MessageRecord*> inbox =
      doc.messages_in_folder(mail::FolderRole::Inbox);
  std::vector<mail::MessageRecord> arriving;
  for (std::size_t i = 0; i < burst; ++i) {
    const mail::MessageRecord& like = *inbox[(i * 7919) % inbox.size()];
    mail::MessageRecord r = like;
    r.id = mail::Uuid::random_v4();
    r.message_id = "bench-burst-" + std::to_string(i) + "@zarn.example";
    r.in_reply_to = i % 3 == 0 ? like.message_id : std::nullopt;
    r.date = inbox.front()->date + static_cast<std::int64_t>(i);
    arriving.push_back(std::move(r));
  }
  bool arrive = true;
  for (auto _ : state) {
    state.PauseTiming();
    doc.reserve_more(burst);
    for (const auto& r : arriving) {
      if (arrive) {
        doc.upsert(r);
      } else {
        doc.remove(r.id);
      }
    }
    arrive = !arrive;
    state.ResumeTiming();
    if (!index.follow(doc)) state.SkipWithError("the index lost the document");
    benchmark::DoNotOptimize(index.rows().data());
  }
}
BENCHMARK(BM_ConversationsFollowBurst)
    ->Args({100000, 100})
    ->Args({100000, 1000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
// What the reader shows for a newly selected message: a walk of the document.
void BM_OpenConversation(benchmark::State& state) {
  const auto& doc = document(static_cast<std::size_t>(state.range(0)));
  const mail::Uuid selected = doc.order()[doc.len() / 2];
  std::size_t shown = 0;
  for (auto _ : state) {
    auto open = mail::open_conversation(doc, selected);
    shown = open.size();
    benchmark::DoNotOptimize(open);
  }
  state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_OpenConversation)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
