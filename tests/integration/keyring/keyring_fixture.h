#pragma once
// A private session bus with a real Secret Service (gnome-keyring-daemon) for
// one test, a throwaway configuration folder, and what the keyring and the
// vault file hold, read back over their own connections.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "accounts/file_secret_store.h"
#include "accounts/keyring_connection.h"
#include "accounts/secret_backend.h"
#include "accounts/secret_start.h"
#include "accounts/secret_vault.h"
#include "model/accounts/accounts.h"
#include "secret_service.h"

namespace keyring_test {

namespace fs = std::filesystem;
using accounts::vault::KeyringConnection;
using accounts::vault::VaultErrorKind;

inline constexpr std::chrono::milliseconds kLimit{3000};

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

inline mail::MailAccount password_account(const std::string& email, const std::string& password) {
  mail::AccountSettings s;
  s.display_name = "Name " + email;
  s.email = email;
  s.imap_host = "imap.example.org";
  s.smtp_host = "smtp.example.org";
  s.username = email;
  s.password = password;
  return mail::new_account(s);
}

inline std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class KeyringFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::keyring_daemon_installed()) {
      GTEST_SKIP() << "gnome-keyring-daemon is not installed";
    }
    // Short: the bus's socket path must fit a socket address.
    static int run = 0;
    root = fs::temp_directory_path() /
           ("mail-kr-" + std::to_string(::getpid()) + "-" + std::to_string(++run));
    fs::remove_all(root);
    config = root / "config";
    fs::create_directories(config);
    auto started = testsupport::PrivateBus::start(root / "bus");
    ASSERT_TRUE(started) << started.error();
    bus = std::move(*started);
    bus_env.emplace("DBUS_SESSION_BUS_ADDRESS", bus->address());
  }
  void TearDown() override {
    accounts::vault::use_keyring(nullptr);
    keyring.reset();
    bus_env.reset();
    bus.reset();
    if (!root.empty()) fs::remove_all(root);
  }

  void start_keyring() {
    auto started = testsupport::KeyringDaemon::start(bus->address(), root / "keyring");
    ASSERT_TRUE(started) << started.error();
    keyring = std::move(*started);
  }

  // What the keyring holds for the config folder, read over a connection of its own.
  accounts::vault::Secrets in_keyring() {
    auto connection = KeyringConnection::open(kLimit);
    EXPECT_TRUE(connection) << connection.error().message;
    if (!connection) return {};
    auto read = (*connection)->read_folder(fs::weakly_canonical(config).string());
    EXPECT_FALSE(read.error) << read.error->message;
    return read.secrets;
  }

  // What the vault file holds, read by the file store whatever the backend.
  accounts::vault::Secrets in_file() {
    auto read = accounts::vault::FileSecretStore(config).read_all();
    EXPECT_FALSE(read.error) << read.error->message;
    return read.secrets;
  }

  // Accounts and a token saved while secrets go to the file.
  void fill_file_vault() {
    accounts::vault::use_keyring(nullptr);
    ASSERT_TRUE(mail::save_accounts({password_account("ann@example.org", "ann's password"),
                                     password_account("bob@example.org", "bob's password")},
                                    0, config));
    auto vault = accounts::SecretVault::open_in(config);
    vault.put("carol@gmail.com", {"", std::string(R"({"access_token":"t","refresh_token":"r"})")});
    ASSERT_TRUE(vault.try_save());
    ASSERT_EQ(in_file().size(), 3u);
  }

  fs::path root, config;
  std::unique_ptr<testsupport::PrivateBus> bus;
  std::unique_ptr<testsupport::KeyringDaemon> keyring;
  std::optional<ScopedEnv> bus_env;
};

}  // namespace keyring_test
