// New mail reaching the window's list while it runs, without a refresh: the
// live window (its frames run as the host runs them, offscreen) against a
// throwaway Dovecot on 127.0.0.1, another client appending one message at a
// time to the Inbox.
//
// Counters: median_ms and worst_ms from the APPEND's start to the frame whose
// list holds the message, over the iterations (20 deliveries);
// idle_cpu_ms_per_10s, the process's CPU time (window, engine and the Inbox
// watch in IDLE) over 10 seconds with nothing arriving; server_median_ms, the
// server's own share: from an APPEND's start to EXISTS in a plain client's
// IDLE (bench/app/baseline_idle.py, Python imaplib); shutdown_ms, the window
// going away (the engine stopped, the watch in IDLE ended and its thread
// joined) after the idle measurement.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dovecot_server.h"
#include "model/accounts/accounts.h"
#include "net/imap_session/log_in.h"
#include "net/imap_session/tls_connector.h"
#include "net/tls/client_context.h"
#include "net/tls/tls.h"
#include "persist/persist.h"
#include "support/fake_text.h"
#include "ui/shell/mail_app.h"
#include "zarn_ui/frame_loop.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Another client: one logged-in session that appends.
class Appender {
 public:
  Appender(std::uint16_t port, const std::string& user, const std::string& password) {
    auto tls = mail::tls::make_client_context();
    if (!tls) return;
    connector_ = mail::make_tls_connector(io_.get_executor(), *tls, mail::ConnectionLimits{});
    auto s = run(mail::connect_and_log_in(
        *connector_, mail::ImapServer{"127.0.0.1", port},
        mail::ImapLogin{mail::ImapLogin::Method::Password, user, password}));
    if (s) session_ = std::move(*s);
  }
  bool ready() const { return session_ != nullptr; }
  bool append(const std::string& subject) {
    const std::string message = "From: Grace <grace@example.org>\r\nTo: bench@example.org\r\n"
                                "Subject: " + subject + "\r\nMessage-ID: <" + subject +
                                "@bench.example>\r\n\r\nHello\r\n";
    auto cmd = session_->commands().append("INBOX", "()", message);
    if (!cmd) return false;
    return run(session_->run_ok(std::move(*cmd))).has_value();
  }

 private:
  template <typename T>
  T run(asio::awaitable<T> work) {
    std::optional<T> out;
    asio::co_spawn(io_, std::move(work), [&](std::exception_ptr e, T value) {
      if (e) std::rethrow_exception(e);
      out.emplace(std::move(value));
    });
    io_.restart();
    io_.run();
    return std::move(*out);
  }
  asio::io_context io_;
  std::unique_ptr<mail::Connector> connector_;
  std::unique_ptr<mail::Session> session_;
};

// Frames until `done` holds (false after `limit`); between frames the loop
// sleeps until the window's wake-up or a wake-up from another thread.
bool run_until(zarn_ui::FrameLoop& loop, const std::function<bool()>& done,
               std::chrono::seconds limit) {
  const auto give_up = Clock::now() + limit;
  while (Clock::now() < give_up) {
    loop.run_frame(zarn_ui::Clock::now());
    loop.finish_frame();
    if (done()) return true;
    // NB: as the host does: no wake-up of its own besides the window's.
    const auto wake = loop.wake_at();
    const auto cap = zarn_ui::Clock::now() + (give_up - Clock::now());
    loop.waker()->wait_until(wake ? std::min(*wake, cap) : cap);
  }
  return false;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// What the plain client measured; nothing when it failed.
std::vector<double> baseline(const testsupport::DovecotServer& s, int count) {
  const std::string command = "/usr/bin/python3 " + std::string(ZARN_SOURCE_DIR) +
                              "/bench/app/baseline_idle.py " + std::to_string(s.port()) + " " +
                              s.ca_file() + " " + s.user() + " '" + s.password() + "' " +
                              std::to_string(count);
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  try {
    return nlohmann::json::parse(out).get<std::vector<double>>();
  } catch (const std::exception&) {
    return {};
  }
}

double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

bool listed(const mail::MailApp& app, const std::string& subject) {
  for (const auto& m : app.view()->peek().document)
    if (m.subject == subject) return true;
  return false;
}

void BM_NewMailReachesTheList(benchmark::State& state) {
  auto server = testsupport::DovecotServer::start();
  if (!server) return state.SkipWithError(server.error().c_str());
  auto& s = **server;
  const fs::path dir = fs::path(s.dir()) / "bench-home";
  fs::create_directories(dir / "config" / "zarn");
  setenv(mail::tls::extra_ca_env, s.ca_file().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  mail::AccountSettings a;
  a.display_name = "Bench";
  a.email = "bench@example.org";
  a.imap_host = "127.0.0.1";
  a.imap_port = s.port();
  a.smtp_host = "127.0.0.1";
  a.username = s.user();
  a.password = s.password();
  if (!mail::save_accounts({mail::new_account(a)}, 0, dir / "config" / "zarn"))
    return state.SkipWithError("cannot save the account");

  Appender other(s.port(), s.user(), s.password());
  if (!other.ready()) return state.SkipWithError("the other client cannot log in");
  {
    auto app = mail::MailApp::create();
    persist::Document replicated("new-mail-bench");
    testing_support::FakeText text;
    std::optional<zarn_ui::FrameLoop> frames;
    zarn_ui::FrameLoop& loop = frames.emplace(*app, text, &replicated);
    loop.resize({1280, 800});
    // Start-up: connect, refresh, the store's first pass, the watch in IDLE.
    other.append("warm-up");
    if (!run_until(loop, [&] { return listed(*app, "warm-up") && !app->busy(); },
                   std::chrono::seconds(30)))
      return state.SkipWithError("start-up did not finish");

    std::vector<double> ms;
    int n = 0;
    for (auto _ : state) {
      const std::string subject = "delivery-" + std::to_string(++n);
      const auto began = Clock::now();
      if (!other.append(subject)) return state.SkipWithError("APPEND failed");
      if (!run_until(loop, [&] { return listed(*app, subject); }, std::chrono::seconds(30)))
        return state.SkipWithError("a delivery did not reach the list");
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
    }
    state.counters["median_ms"] = median(ms);
    state.counters["worst_ms"] = *std::max_element(ms.begin(), ms.end());

    // Nothing arrives: the window sleeps, the watch waits in IDLE.
    run_until(loop, [] { return false; }, std::chrono::seconds(4));  // the status line goes
    const double before = cpu_ms();
    run_until(loop, [] { return false; }, std::chrono::seconds(10));
    state.counters["idle_cpu_ms_per_10s"] = cpu_ms() - before;

    frames.reset();
    const auto closing = Clock::now();
    app.reset();
    state.counters["shutdown_ms"] =
        std::chrono::duration<double, std::milli>(Clock::now() - closing).count();
  }
  state.counters["server_median_ms"] = median(baseline(s, 20));
  unsetenv(mail::tls::extra_ca_env);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
}
BENCHMARK(BM_NewMailReachesTheList)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
