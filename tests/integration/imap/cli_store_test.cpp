// store-sync and store-counts of zarn-mail-cli against a real Dovecot, run
// in-process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "dovecot_server.h"
#include "imap_probe.h"
#include "model/accounts/account_settings.h"
#include "net/tls/tls.h"
#include "support/cli_run.h"

namespace {

namespace fs = std::filesystem;

// Appends 30 messages to a fresh Dovecot, writes an account file for the CLI, then runs store-sync
// and store-counts in-process and checks their JSON reports, and finally checks the exit codes of
// calls that must fail.
TEST(CliStore, SyncsAFolderIntoAStoreAndCountsIt) {
  auto server = testsupport::DovecotServer::start();
  ASSERT_TRUE(server) << server.error();
  // The CLI reaches the server over TLS, and without the server's CA added through this variable
  // its certificate is not trusted.
  setenv(mail::tls::extra_ca_env, (*server)->ca_file().c_str(), 1);
  {
    // The scope ends the probe before the CLI starts its own session.
    testsupport::ImapProbe probe((*server)->port(), (*server)->user(), (*server)->password());
    // Messages 1 to 10 get \Seen and 11 to 30 get no flags, so 20 of the 30 are unread.
    for (int n = 1; n <= 30; ++n)
      probe.append("INBOX", n <= 10 ? "(\\Seen)" : "()",
                   "Subject: Note " + std::to_string(n) + "\r\nMessage-ID: <n" +
                       std::to_string(n) + "@example.com>\r\n\r\nHi\r\n");
  }
  const fs::path dir = fs::path((*server)->dir()) / "cli";
  fs::create_directories(dir);
  mail::AccountSettings a;
  a.display_name = "Bob";
  a.email = "bob@example.com";
  a.imap_host = "127.0.0.1";
  a.imap_port = (*server)->port();
  a.smtp_host = "127.0.0.1";
  a.smtp_port = 465;
  a.username = (*server)->user();
  auto doc = mail::settings_document(a, false);
  // The password is put into the document by hand after settings_document builds it, and the CLI
  // reads it from account.json.
  doc["password"] = (*server)->password();
  const std::string account = (dir / "account.json").string();
  std::ofstream(account) << doc.dump();
  const std::string store = (dir / "bob.sqlite").string();

  auto synced = testing_support::run_cli("store-sync", {account, "inbox", "--store", store});
  ASSERT_EQ(synced.code, 0) << synced.err;
  auto report = nlohmann::json::parse(synced.out);
  EXPECT_EQ(report["added"], 30);
  // complete being true means this one run reached the end of the folder, so no further pass is
  // needed.
  EXPECT_EQ(report["complete"], true);

  auto counted = testing_support::run_cli("store-counts", {"--store", store});
  ASSERT_EQ(counted.code, 0) << counted.err;
  auto counts = nlohmann::json::parse(counted.out);
  EXPECT_EQ(counts["messages"], 30);
  ASSERT_EQ(counts["folders"].size(), 1u);
  EXPECT_EQ(counts["folders"][0]["folder"], "inbox");
  // 30 appended messages less the 10 marked \Seen gives 20 unread.
  EXPECT_EQ(counts["folders"][0]["unread"], 20);

  // Each entry holds a command, its arguments and the exit code it must give: a missing folder
  // argument, an unknown folder or a missing --store give 2, and a store file that does not exist
  // gives 1. Every failure must also print something on stderr.
  struct Bad {
    std::string name;
    std::vector<std::string> args;
    int code;
  } bad[] = {
      {"store-sync", {account}, 2},
      {"store-sync", {account, "nowhere", "--store", store}, 2},
      {"store-counts", {"--store", (dir / "missing.sqlite").string()}, 1},
      {"store-counts", {}, 2},
  };
  for (const auto& b : bad) {
    auto out = testing_support::run_cli(b.name, b.args);
    EXPECT_EQ(out.code, b.code) << b.name << " " << out.err;
    EXPECT_FALSE(out.err.empty());
  }
  unsetenv(mail::tls::extra_ca_env);
}

}  // namespace
