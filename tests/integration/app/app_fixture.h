#pragma once
// A real Dovecot and a real SMTP server on 127.0.0.1 for one test, the user's
// configuration in a temporary folder, the servers' authorities trusted, and
// frames run as the host runs them.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "dovecot_server.h"
#include "frames.h"
#include "mail_servers.h"
#include "net/tls/tls.h"
#include "smtp_server.h"
#include "zarn_ui/frame_loop.h"

namespace app_test {

namespace fs = std::filesystem;

inline const std::string kUser = "alice@example.org";
inline const std::string kPassword = "correct horse battery";

// Puts raw message bytes into one of the user's folders on disk ("" is the
// Inbox, ".Sent" the Sent folder: Maildir++ names), owned like the folders
// Dovecot made; Dovecot picks it up at the next SELECT.
inline void put_message(const testsupport::DovecotServer& server, const std::string& folder,
                        const std::string& name, const std::string& bytes) {
  const fs::path root = fs::path(server.dir()) / "mail";
  // Dovecot keeps the mail of "user@domain" under "user".
  const std::string user = server.user().substr(0, server.user().find('@'));
  const fs::path box = root / user / folder;
  struct stat owner {};
  ASSERT_EQ(::stat(root.c_str(), &owner), 0);
  for (const fs::path& dir : {root / user, box, box / "cur", box / "new", box / "tmp"}) {
    fs::create_directories(dir);
    ASSERT_EQ(::chown(dir.c_str(), owner.st_uid, owner.st_gid), 0);
  }
  const fs::path file = box / "new" / (name + ".zarn.test");
  std::ofstream(file, std::ios::binary) << bytes;
  ASSERT_EQ(::chown(file.c_str(), owner.st_uid, owner.st_gid), 0);
}

// Puts message n into the user's Inbox: from Grace, Message-ID <w{n}@example.org>,
// with `extra_headers` (whole CRLF-ended lines) before the body.
inline void deliver(const testsupport::DovecotServer& server, int n,
                    const std::string& subject = "Welcome ",
                    const std::string& extra_headers = "") {
  put_message(server, "", std::to_string(n),
              "From: Grace <grace@example.org>\r\nTo: " + kUser + "\r\nSubject: " + subject +
                  std::to_string(n) + "\r\nMessage-ID: <w" + std::to_string(n) +
                  "@example.org>\r\n" + extra_headers + "\r\nHello " + std::to_string(n) + "\r\n");
}

class MailServers : public ::testing::Test {
 protected:
  void SetUp() override {
    auto servers = testsupport::start_mail_servers({.user = kUser, .password = kPassword});
    ASSERT_TRUE(servers) << servers.error();
    servers_ = std::move(*servers);
    imap_ = servers_->imap.get();
    smtp_ = servers_->smtp.get();
    dir_ = fs::temp_directory_path() / ("mail-first-run-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    ::setenv(mail::tls::extra_ca_env, servers_->trust_file.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv(mail::tls::extra_ca_env);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(dir_);
  }

  bool run_until(zarn_ui::FrameLoop& loop, const std::function<bool()>& done) {
    return app_test::run_until(loop, done);
  }

  std::unique_ptr<testsupport::MailServers> servers_;
  testsupport::DovecotServer* imap_ = nullptr;
  testsupport::SmtpServer* smtp_ = nullptr;
  fs::path dir_;
};

}  // namespace app_test
