// The processor cost of a sync's list pass per message, apart from the
// network: reading the header block a server answers for the list's fields
// into a record (read_list_fields), and writing chunks of such records into
// an account store (MailStore::put_messages, one transaction), the two
// halves that run side by side while the next chunk comes in. Two header
// blocks: the sync bench's plain one and one as mailing-list mail has it
// (several recipients, encoded words, folded References).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/store/mail_store.h"
#include "engine/worker/mailbox_sync.h"
#include "message/reading/list_record.h"
#include "model/record/stable_id.h"

namespace {

namespace fs = std::filesystem;

std::string plain_block(int n) {
  const std::string number = std::to_string(n);
  return "From: Bench Sender <sender@example.com>\r\nTo: bob@example.com\r\n"
         "Subject: Benchmark message " + number + "\r\nMessage-ID: <bench-" + number +
         "@example.com>\r\nDate: Tue, 02 Jan 2024 10:00:00 +0000\r\n\r\n";
}

std::string list_block(int n) {
  const std::string number = std::to_string(n);
  return "From: =?UTF-8?Q?Ren=C3=A9e_Dupr=C3=A9?= <renee@lists.example.org>\r\n"
         "To: \"Developers, core\" <devel@lists.example.org>, ada@example.com,\r\n"
         " Bob Builder <bob@example.com>\r\n"
         "Cc: carol@example.net, \"Dan O'Neil\" <dan@example.net>\r\n"
         "Subject: Re: [devel] =?UTF-8?B?w5xiZXJzZXR6dW5nIGRlciBFaW5zdGVsbHVuZ2Vu?= " + number +
         "\r\nDate: Tue, 02 Jan 2024 10:00:00 +0100\r\n"
         "Message-ID: <" + number + ".reply@lists.example.org>\r\n"
         "In-Reply-To: <" + std::to_string(n - 1) + ".reply@lists.example.org>\r\n"
         "References: <root-thread@lists.example.org>\r\n <" + std::to_string(n - 2) +
         ".reply@lists.example.org>\r\n <" + std::to_string(n - 1) +
         ".reply@lists.example.org>\r\n\r\n";
}

using Block = std::string (*)(int);

std::vector<std::string> blocks(Block make, int count) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int n = 1; n <= count; ++n) out.push_back(make(n));
  return out;
}

// Reading a chunk's header blocks: as the sync reads them (the recipients
// kept as written), and beside it with the recipients read into addresses,
// as a sync read them before.
using Reader = void (*)(const std::string&);

void kept_as_written(const std::string& b) {
  benchmark::DoNotOptimize(
      mail::read_list_fields(b, mail::FolderRole::Inbox, false, false, 28'000'000, 0));
}

void recipients_read(const std::string& b) {
  benchmark::DoNotOptimize(
      mail::build_list_record(b, mail::FolderRole::Inbox, false, false, 28'000'000, 0));
}

void BM_Read(benchmark::State& state, Block make, Reader read) {
  const auto input = blocks(make, 500);
  for (auto _ : state)
    for (const std::string& b : input) read(b);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK_CAPTURE(BM_Read, ListFields_plain, plain_block, kept_as_written);
BENCHMARK_CAPTURE(BM_Read, ListFields_mailing_list, list_block, kept_as_written);
BENCHMARK_CAPTURE(BM_Read, ListFieldsAndRecipients_plain, plain_block, recipients_read);
BENCHMARK_CAPTURE(BM_Read, ListFieldsAndRecipients_mailing_list, list_block, recipients_read);

// 20,000 messages into a fresh store in the list pass's chunks, highest UID
// first, as the list pass writes them.
void BM_WriteListed(benchmark::State& state, Block make) {
  constexpr int count = 20'000;
  const int chunk = static_cast<int>(mail::SyncBounds{}.list_chunk);
  std::vector<std::vector<mail::store::StoredMessage>> chunks;
  for (int top = count; top > 0; top -= chunk) {
    auto& c = chunks.emplace_back();
    for (int uid = top; uid > top - chunk; --uid) {
      mail::store::StoredMessage m;
      auto fields =
          mail::read_list_fields(make(uid), mail::FolderRole::Inbox, false, false, 28'000'000, 0);
      m.record = std::move(fields.record);
      m.recipients_written = mail::store::StoredMessage::Written{fields.to, fields.cc};
      if (m.record.message_id)
        m.record.id = mail::account_message_id("bob@example.com", *m.record.message_id);
      m.record.location = {"INBOX", 7, static_cast<std::uint32_t>(uid)};
      m.body_pending = true;
      m.complete = false;
      c.push_back(std::move(m));
    }
  }
  const fs::path dir =
      fs::temp_directory_path() / ("zarn-list-pass-bench-" + std::to_string(::getpid()));
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    auto store = mail::store::MailStore::open(dir / "bench.sqlite");
    if (!store) return state.SkipWithError(store.error().message.c_str());
    state.ResumeTiming();
    mail::store::FolderState folder{"INBOX", mail::FolderRole::Inbox, 7};
    for (const auto& c : chunks) {
      folder.synced_down_to = c.back().record.location.uid;
      if (auto put = store->put_messages(c, folder); !put)
        return state.SkipWithError(put.error().message.c_str());
    }
  }
  fs::remove_all(dir);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK_CAPTURE(BM_WriteListed, plain, plain_block)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteListed, mailing_list, list_block)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
