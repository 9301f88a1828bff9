// A full sync of an Inbox of 20,000 messages into a fresh account store
// (engine/worker/store_sync over a TLS connection to a local Dovecot), in
// its two passes, each beside bench/imap/baseline_store_sync.py: a pipelined
// plain IMAP client fetching in the same chunks, storing nothing. First the
// list pass (flags, internal date and the list's header fields of every
// message, after which the whole folder is listed) beside the client
// fetching exactly those items; then the body pass (the bodies up to the
// cap, their text and search entries) beside the client fetching what a sync
// fetched in one go before there were two passes (flags, internal date and
// the body up to the cap). Then the read of the stored mail the window does
// before its first frame.
//
// Counters: sync_s, baseline_s, ratio (list pass / its yardstick),
// sync_cpu_s and baseline_cpu_s (the processor time each took: every thread
// of this process during the pass; the Python process), which a machine
// busy with other work changes less than the wall times; body_s and
// body_cpu_s (the body pass), full_baseline_s (the one-go yardstick),
// whole_ratio ((list + body pass) / full_baseline_s); stored (messages
// stored whole after both passes), start_read_ms (stored_mail for the account: the
// newest 50 of each stored folder, as the window reads them at start).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "dovecot_server.h"
#include "engine/store/mail_store.h"
#include "engine/store/store_path.h"
#include "engine/worker/engine.h"
#include "engine/worker/imap_ops.h"
#include "engine/worker/store_sync.h"
#include "engine/worker/stored_mail.h"
#include "net/imap_session/tls_connector.h"
#include "net/tls/client_context.h"
#include "net/tls/tls.h"

namespace {

namespace fs = std::filesystem;
constexpr int count = 20'000;

double process_cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string run_capture(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

bool fill_inbox(const testsupport::DovecotServer& server) {
  for (int n = 1; n <= count; ++n) {
    std::string name = std::to_string(n);
    name.insert(0, 10 - name.size(), '0');
    const std::string number = std::to_string(n);
    if (!server.deliver(name + ".zarn.bench",
                        "From: Bench Sender <sender@example.com>\r\nTo: bob@example.com\r\n"
                        "Subject: Benchmark message " + number + "\r\nMessage-ID: <bench-" +
                            number +
                            "@example.com>\r\nDate: Tue, 02 Jan 2024 10:00:00 +0000\r\n"
                            "Content-Type: text/plain; charset=utf-8\r\n\r\nLorem ipsum dolor "
                            "sit amet " + number + ", consectetur adipiscing elit, sed do eiusmod "
                            "tempor incididunt ut labore et dolore magna aliqua.\r\n"))
      return false;
  }
  return true;
}

void BM_StoreSync(benchmark::State& state) {
  auto server = testsupport::DovecotServer::start();
  if (!server) return state.SkipWithError(server.error().c_str());
  if (!fill_inbox(**server)) return state.SkipWithError("cannot fill the maildir");
  setenv(mail::tls::extra_ca_env, (*server)->ca_file().c_str(), 1);
  mail::AccountSettings account;
  account.email = "bob@example.com";
  account.imap_host = "127.0.0.1";
  account.imap_port = (*server)->port();
  account.username = (*server)->user();
  const mail::Credential credential{
      mail::Credential::Password{(*server)->user(), (*server)->password()}};
  const fs::path folder = fs::path((*server)->dir()) / "stores";
  const mail::SyncBounds bounds;
  // The list's items are fetched in the list pass's chunks, a body in the
  // body pass's.
  const auto yardstick = [&](const std::string& items,
                             std::size_t chunk) -> std::optional<nlohmann::json> {
    auto out = run_capture("python3 " + std::string(ZARN_SOURCE_DIR) +
                           "/bench/imap/baseline_store_sync.py " +
                           std::to_string((*server)->port()) + " " + (*server)->ca_file() + " " +
                           (*server)->user() + " '" + (*server)->password() + "' " +
                           std::to_string(chunk) + " " +
                           std::to_string(bounds.body_cap) + " '" + items + "'");
    auto j = nlohmann::json::parse(out, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    return j;
  };
  const std::string full_items =
      "(UID FLAGS INTERNALDATE BODY.PEEK[]<0." + std::to_string(bounds.body_cap) + ">)";
  // Dovecot indexes the maildir at the first SELECT, and keeps the header
  // fields a client fetched in its cache, which serves every later fetch of
  // them: both done once before timing, or whichever client came second
  // would be served from the cache the first one filled.
  if (!yardstick(full_items, bounds.body_chunk) ||
      !yardstick(mail::list_fetch_items(), bounds.list_chunk))
    return state.SkipWithError("baseline failed");
  double sync_s = 0, baseline_s = 0, start_ms = 0, sync_cpu_s = 0, baseline_cpu_s = 0;
  double body_s = 0, body_cpu_s = 0, full_baseline_s = 0;
  std::int64_t stored = 0;
  for (auto _ : state) {
    fs::remove_all(folder);
    auto store = mail::store::MailStore::open(mail::store::store_file(folder, account.email));
    if (!store) return state.SkipWithError(store.error().message.c_str());
    auto tls = mail::tls::make_client_context();
    // One pass of the sync; its wall and processor time.
    const auto pass = [&](mail::SyncBounds b, double& wall, double& cpu) {
      asio::io_context io;
      auto connector = mail::make_tls_connector(io.get_executor(), *tls, mail::EngineLimits{});
      bool ok = false;
      const double cpu0 = process_cpu_s();
      const auto t0 = std::chrono::steady_clock::now();
      asio::co_spawn(
          io,
          mail::sync_store_folder(*connector, account, credential, *store,
                                  mail::FolderRole::Inbox, 0, nullptr, nullptr, b),
          [&](std::exception_ptr e, std::expected<mail::MailboxSyncReport, mail::Failure> r) {
            ok = !e && r && r->complete;
          });
      io.run();
      wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      cpu = process_cpu_s() - cpu0;
      return ok;
    };
    mail::SyncBounds list_only = bounds;
    list_only.fetch_bodies = false;
    if (!pass(list_only, sync_s, sync_cpu_s)) return state.SkipWithError("list pass failed");
    auto listed = yardstick(mail::list_fetch_items(), bounds.list_chunk);
    if (!listed) return state.SkipWithError("baseline failed");
    baseline_s = (*listed)["seconds"].get<double>();
    baseline_cpu_s = listed->value("cpu_seconds", 0.0);

    if (!pass(bounds, body_s, body_cpu_s)) return state.SkipWithError("body pass failed");
    auto full = yardstick(full_items, bounds.body_chunk);
    if (!full) return state.SkipWithError("baseline failed");
    full_baseline_s = (*full)["seconds"].get<double>();
    stored = store->counts().value().at(0).bodies;

    const auto t1 = std::chrono::steady_clock::now();
    auto results = mail::stored_mail(folder, account.email, mail::fetch_batch);
    start_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
    benchmark::DoNotOptimize(results);
  }
  state.counters["sync_s"] = sync_s;
  state.counters["baseline_s"] = baseline_s;
  state.counters["ratio"] = baseline_s > 0 ? sync_s / baseline_s : 0;
  state.counters["sync_cpu_s"] = sync_cpu_s;
  state.counters["baseline_cpu_s"] = baseline_cpu_s;
  state.counters["body_s"] = body_s;
  state.counters["body_cpu_s"] = body_cpu_s;
  state.counters["full_baseline_s"] = full_baseline_s;
  state.counters["whole_ratio"] = full_baseline_s > 0 ? (sync_s + body_s) / full_baseline_s : 0;
  state.counters["stored"] = static_cast<double>(stored);
  state.counters["start_read_ms"] = start_ms;
  unsetenv(mail::tls::extra_ca_env);
}

BENCHMARK(BM_StoreSync)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
