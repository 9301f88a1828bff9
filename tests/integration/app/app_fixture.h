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
#include "smtp_server.h"
#include "tls/tls.h"
#include "zarn_ui/frame_loop.h"

namespace app_test {

namespace fs = std::filesystem;

inline const std::string kUser = "alice@example.org";
inline const std::string kPassword = "correct horse battery";

// Puts message n into the user's Inbox folder on disk, owned like the
// folders Dovecot made; Dovecot picks it up at the next SELECT.
inline void deliver(const testsupport::DovecotServer& server, int n,
                    const std::string& subject = "Welcome ") {
  const fs::path root = fs::path(server.dir()) / "mail";
  // Dovecot keeps the mail of "user@domain" under "user".
  const std::string user = server.user().substr(0, server.user().find('@'));
  const fs::path inbox = root / user;
  struct stat owner {};
  ASSERT_EQ(::stat(root.c_str(), &owner), 0);
  for (const char* sub : {"", "cur", "new", "tmp"}) {
    fs::create_directories(inbox / sub);
    ASSERT_EQ(::chown((inbox / sub).c_str(), owner.st_uid, owner.st_gid), 0);
  }
  const fs::path file = inbox / "new" / (std::to_string(n) + ".zarn.test");
  std::ofstream(file, std::ios::binary)
      << "From: Grace <grace@example.org>\r\nTo: " << kUser << "\r\nSubject: " << subject << n
      << "\r\nMessage-ID: <w" << n << "@example.org>\r\n\r\nHello " << n << "\r\n";
  ASSERT_EQ(::chown(file.c_str(), owner.st_uid, owner.st_gid), 0);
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
