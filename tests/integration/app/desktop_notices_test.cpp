// The real window under a virtual display, with a notification service of
// the test's own on a private session bus: mail another client appends while
// another window has the focus is told by exactly one notice with its sender
// and subject; none while Mail has the focus, none for the account's first
// sync; clicking the notice opens the message in Mail.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app_fixture.h"
#include "engine/store/mail_store.h"
#include "engine/store/store_path.h"
#include "imap_probe.h"
#include "model/accounts/accounts.h"
#include "secret_service.h"
#include "server_process.h"

#ifndef ZARN_MAIL_EXE
#error "ZARN_MAIL_EXE must name the zarn-mail program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool installed(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// A child process with extra environment, ended (SIGTERM, then SIGKILL) when dropped.
class Child {
 public:
  Child(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> env,
        int out_fd = -1) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    for (const auto& [k, v] : env)
      v.empty() ? ::unsetenv(k.c_str()) : ::setenv(k.c_str(), v.c_str(), 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(out_fd >= 0 ? out_fd : null, 1);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(50ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

// What a shell command prints (trimmed).
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

std::vector<nlohmann::json> notices_in(const fs::path& log) {
  std::vector<nlohmann::json> out;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) out.push_back(nlohmann::json::parse(line, nullptr, false));
  return out;
}

class DesktopNotices : public app_test::MailServers {
 protected:
  void SetUp() override {
    for (const char* program : {"Xvfb", "xdotool", "xmessage", "dbus-send"}) {
      if (!installed(program)) GTEST_SKIP() << program << " is not installed";
    }
    app_test::MailServers::SetUp();
    mail::AccountSettings a;
    a.display_name = "Alice";
    a.email = app_test::kUser;
    a.imap_host = "localhost";
    a.imap_port = imap_->port();
    a.smtp_host = "localhost";
    a.smtp_port = smtp_->starttls_port();
    a.smtp_tls = false;
    a.username = app_test::kUser;
    a.password = app_test::kPassword;
    ASSERT_TRUE(mail::save_accounts({mail::new_account(a)}, 0, dir_ / "config" / "zarn"));
    // Mail the account's first sync finds: not news.
    app_test::deliver(*imap_, 1);
    app_test::deliver(*imap_, 2);
  }

  // Appends a message as another client (Python's imaplib), with Message-ID
  // <id>; whether the server took it.
  bool append(const std::string& from, const std::string& subject, const std::string& id) {
    const std::string command =
        "/usr/bin/python3 '" + std::string(ZARN_SOURCE_DIR) +
        "/tests/servers/imap_append.py' --port " + std::to_string(imap_->port()) + " --ca '" +
        servers_->trust_file + "' --user '" + app_test::kUser + "' --from '" + from +
        "' --subject '" + subject + "' --message-id '" + id + "' >/dev/null";
    FILE* p = ::popen(command.c_str(), "w");
    if (p == nullptr) return false;
    std::fputs((app_test::kPassword + "\n").c_str(), p);
    return ::pclose(p) == 0;
  }

  // Whether the store holds a whole sync of the Inbox.
  bool inbox_synced() {
    auto folder = mail::store::default_store_folder();
    if (!folder) return false;
    auto store =
        mail::store::MailStore::open_read_only(mail::store::store_file(*folder, app_test::kUser));
    if (!store) return false;
    auto folders = store->folders();
    if (!folders) return false;
    for (const auto& f : *folders)
      if (f.role == mail::FolderRole::Inbox && f.last_sync > 0) return true;
    return false;
  }
};

}  // namespace

TEST_F(DesktopNotices, MailArrivingWhileAnotherWindowHasTheFocusIsToldOnce) {
  const fs::path bus_dir = dir_ / "bus", runtime = dir_ / "run", log = dir_ / "notices.jsonl";
  auto bus = testsupport::PrivateBus::start(bus_dir);
  ASSERT_TRUE(bus) << bus.error();
  auto listener = testsupport::ServerProcess::start_python(
      {std::string(ZARN_SOURCE_DIR) + "/tests/servers/notification_listener.py", "--bus",
       (*bus)->address(), "--log", log.string(), "--markup"});
  ASSERT_TRUE(listener) << listener.error();
  ASSERT_TRUE(listener->info().value("ready", false)) << listener->info().dump();

  int display_pipe[2];
  ASSERT_EQ(::pipe(display_pipe), 0);
  Child xvfb({"Xvfb", "-displayfd", std::to_string(display_pipe[1]), "-screen", "0", "1280x800x24",
              "-nolisten", "tcp"},
             {}, -1);
  ::close(display_pipe[1]);
  std::string display;
  char c;
  while (::read(display_pipe[0], &c, 1) == 1 && c != '\n') display += c;
  ::close(display_pipe[0]);
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  display = ":" + display;

  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  Child mail({ZARN_MAIL_EXE}, {{"DISPLAY", display},
                               {"DBUS_SESSION_BUS_ADDRESS", (*bus)->address()},
                               {"XDG_RUNTIME_DIR", runtime.string()},
                               {"QT_QPA_PLATFORM", ""},
                               {"WAYLAND_DISPLAY", ""}});
  const std::string x = "DISPLAY=" + display + " xdotool ";
  std::string window;
  ASSERT_TRUE(wait_for(
      [&] {
        window = output_of(x + "search --onlyvisible --pid " + std::to_string(mail.pid()) +
                           " 2>/dev/null | tail -1");
        return !window.empty();
      },
      30s))
      << "Mail's window did not show";
  ASSERT_TRUE(wait_for([&] { return inbox_synced(); }, 60s)) << "the Inbox was never synced";

  // Another window takes the focus.
  Child other({"xmessage", "-geometry", "+700+500", "another window"}, {{"DISPLAY", display}});
  std::string other_window;
  ASSERT_TRUE(wait_for(
      [&] {
        // NB: xmessage does not say its process id; its class names it.
        other_window = output_of(x + "search --onlyvisible --class Xmessage 2>/dev/null | tail -1");
        return !other_window.empty();
      },
      20s));
  const auto focus = [&](const std::string& w) {
    return wait_for(
        [&] {
          (void)output_of(x + "windowfocus " + w + " 2>/dev/null");
          return output_of(x + "getwindowfocus 2>/dev/null") == w;
        },
        10s);
  };
  ASSERT_TRUE(focus(other_window));
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(notices_in(log).empty()) << "the first sync was told of";

  ASSERT_TRUE(append("Grace Hopper <grace@example.org>", "Pushed while away", "away@example.org"));
  ASSERT_TRUE(wait_for([&] { return !notices_in(log).empty(); }, 20s)) << "no notice came";
  std::this_thread::sleep_for(2s);
  auto shown = notices_in(log);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["summary"], "Grace Hopper");
  EXPECT_EQ(shown[0]["body"], "Pushed while away");
  EXPECT_EQ(shown[0]["desktop_entry"], "so.zarn.mail");
  EXPECT_EQ(shown[0]["actions"][0], "default");

  // With Mail in front, nothing is told, then or later.
  ASSERT_TRUE(focus(window));
  ASSERT_TRUE(append("Alan Turing <alan@example.org>", "Seen in the window", "front@example.org"));
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(notices_in(log).size(), 1u);

  ASSERT_TRUE(focus(other_window));
  ASSERT_TRUE(append("Ada <ada@example.org>", "Fish & <chips>", "fish@example.org"));
  ASSERT_TRUE(wait_for([&] { return notices_in(log).size() >= 2; }, 20s)) << "no second notice";
  std::this_thread::sleep_for(1s);
  shown = notices_in(log);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1]["summary"], "Ada");
  // The service reads markup: the subject arrives escaped, shown as written.
  EXPECT_EQ(shown[1]["body"], "Fish &amp; &lt;chips&gt;");

  // The user clicks it: Mail opens the message (read on the server too).
  // NB: whether the window comes forward is the window manager's to grant;
  // the virtual display has none, and X keeps the focus where xdotool put it.
  const std::string invoke = "dbus-send --bus='" + (*bus)->address() +
                             "' --type=method_call --dest=org.freedesktop.Notifications "
                             "/org/freedesktop/Notifications "
                             "org.zarn.test.NotificationListener.Invoke uint32:" +
                             std::to_string(shown[1]["id"].get<int>()) + " string:default";
  ASSERT_EQ(std::system(invoke.c_str()), 0);
  testsupport::ImapProbe probe(imap_->port(), app_test::kUser, app_test::kPassword);
  const auto seen = [&] {
    auto flags = probe.flags_of("INBOX", "fish@example.org");
    if (!flags || flags->size() != 1) return false;
    const auto& f = flags->front();
    return std::find(f.begin(), f.end(), "\\Seen") != f.end();
  };
  EXPECT_TRUE(wait_for(seen, 20s)) << "the message was not opened";
  EXPECT_TRUE(mail.running());
}
