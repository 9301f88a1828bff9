// Secrets in a real Secret Service (gnome-keyring-daemon on a private session
// bus, throwaway folders): where accounts' passwords go, how the vault file
// moves into the keyring, and that a keyring that is missing, stopped or
// unreadable never costs a secret.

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

namespace fs = std::filesystem;
using accounts::vault::KeyringConnection;
using accounts::vault::VaultErrorKind;

namespace {

constexpr std::chrono::milliseconds kLimit{3000};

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

mail::MailAccount password_account(const std::string& email, const std::string& password) {
  mail::AccountSettings s;
  s.display_name = "Name " + email;
  s.email = email;
  s.imap_host = "imap.example.org";
  s.smtp_host = "smtp.example.org";
  s.username = email;
  s.password = password;
  return mail::new_account(s);
}

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class KeyringVault : public ::testing::Test {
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

}  // namespace

TEST_F(KeyringVault, AddingAnAccountStoresItsPasswordInTheKeyringAndNotInTheFile) {
  start_keyring();
  const auto start = accounts::vault::start_secrets(config, kLimit);
  ASSERT_TRUE(start.keyring) << start.fallback->message;
  EXPECT_EQ(start.moved, 0u);

  ASSERT_TRUE(mail::save_accounts({password_account("ann@example.org", "ann's password")}, 0,
                                  config));
  EXPECT_TRUE(in_file().empty());
  EXPECT_FALSE(file_bytes(accounts::SecretVault::file_in(config)).contains("ann's password"));
  const auto stored = in_keyring();
  ASSERT_TRUE(stored.contains("ann@example.org"));
  EXPECT_EQ(stored.at("ann@example.org").password, "ann's password");
  EXPECT_EQ(mail::load_accounts(config).entries.at(0).settings.password, "ann's password");

  // A changed password replaces the item; a removed account takes its secret along.
  auto list = mail::load_accounts(config);
  list.entries[0].settings.password = "new password";
  list.entries.push_back(password_account("bob@example.org", "bob's password"));
  ASSERT_TRUE(mail::save_accounts(list.entries, 0, config));
  EXPECT_EQ(in_keyring().at("ann@example.org").password, "new password");
  list.entries.erase(list.entries.begin());
  ASSERT_TRUE(mail::save_accounts(list.entries, 0, config));
  EXPECT_EQ(in_keyring().size(), 1u);
  EXPECT_TRUE(in_keyring().contains("bob@example.org"));
}

TEST_F(KeyringVault, AnExistingFileVaultMovesIntoTheKeyringOnTheFirstStart) {
  fill_file_vault();
  const auto before = in_file();
  start_keyring();
  const auto start = accounts::vault::start_secrets(config, kLimit);
  ASSERT_TRUE(start.keyring) << start.fallback->message;
  EXPECT_EQ(start.moved, 3u);
  EXPECT_FALSE(start.move_error);
  EXPECT_TRUE(in_file().empty());
  EXPECT_EQ(in_keyring(), before);  // passwords and tokens alike

  const auto list = mail::load_accounts(config);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].settings.password, "ann's password");
  EXPECT_EQ(list.entries[1].settings.password, "bob's password");
  EXPECT_FALSE(list.secrets_error);

  // The next start has nothing left to move.
  EXPECT_EQ(accounts::vault::start_secrets(config, kLimit).moved, 0u);
}

TEST_F(KeyringVault, WithoutAKeyringMailStartsFromTheFileAndTouchesNothing) {
  fill_file_vault();
  const std::string bytes = file_bytes(accounts::SecretVault::file_in(config));
  struct Case {
    const char* name;
    std::optional<std::string> bus;  // the session bus the start is given
  };
  const fs::path no_runtime = root / "empty-runtime";
  fs::create_directories(no_runtime);
  ScopedEnv runtime("XDG_RUNTIME_DIR", no_runtime.string());
  for (const Case& c : {Case{"no session bus", std::nullopt},
                        Case{"a bus without a keyring", bus->address()}}) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", c.bus);
    const auto start = accounts::vault::start_secrets(config, kLimit);
    EXPECT_FALSE(start.keyring);
    ASSERT_TRUE(start.fallback);
    EXPECT_EQ(start.fallback->kind, VaultErrorKind::NoKeyring) << start.fallback->message;
    EXPECT_EQ(file_bytes(accounts::SecretVault::file_in(config)), bytes);
    const auto list = mail::load_accounts(config);
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0].settings.password, "ann's password");
    // An account added now goes to the file.
    auto entries = list.entries;
    entries.push_back(password_account("dan@example.org", "dan's password"));
    ASSERT_TRUE(mail::save_accounts(entries, 0, config));
    EXPECT_EQ(in_file().at("dan@example.org").password, "dan's password");
    ASSERT_TRUE(mail::save_accounts(list.entries, 0, config));
  }
}

TEST_F(KeyringVault, AStoppedKeyringLosesNothingAndItsSecretsAreBackWithIt) {
  fill_file_vault();
  start_keyring();
  ASSERT_TRUE(accounts::vault::start_secrets(config, kLimit).keyring);
  ASSERT_TRUE(in_file().empty());
  const auto stored = in_keyring();
  ASSERT_EQ(stored.size(), 3u);

  // The keyring goes away under a running Mail: nothing reads, so nothing is
  // removed, even by a save of the list that loaded without passwords.
  keyring.reset();
  auto list = mail::load_accounts(config);
  ASSERT_EQ(list.entries.size(), 2u);
  ASSERT_TRUE(list.secrets_error);
  EXPECT_TRUE(list.entries[0].settings.password.empty());
  EXPECT_TRUE(list.entries[0].secret_unread);
  start_keyring();
  ASSERT_TRUE(mail::save_accounts(list.entries, 1, config));
  EXPECT_EQ(in_keyring(), stored);

  // A start while it is stopped falls back to the file, which it leaves alone.
  keyring.reset();
  const auto start = accounts::vault::start_secrets(config, kLimit);
  EXPECT_FALSE(start.keyring);
  ASSERT_TRUE(start.fallback);
  EXPECT_EQ(start.fallback->kind, VaultErrorKind::NoKeyring) << start.fallback->message;
  EXPECT_TRUE(in_file().empty());
  // A password entered meanwhile goes to the file and moves on the next start.
  list = mail::load_accounts(config);
  list.entries[0].settings.password = "entered without the keyring";
  ASSERT_TRUE(mail::save_accounts(list.entries, 0, config));
  EXPECT_EQ(in_file().at("ann@example.org").password, "entered without the keyring");
  start_keyring();
  ASSERT_TRUE(accounts::vault::start_secrets(config, kLimit).keyring);
  EXPECT_TRUE(in_file().empty());
  const auto after = in_keyring();
  EXPECT_EQ(after.at("ann@example.org").password, "entered without the keyring");
  EXPECT_EQ(after.at("bob@example.org").password, "bob's password");
  EXPECT_EQ(after.at("carol@gmail.com"), stored.at("carol@gmail.com"));
}

TEST_F(KeyringVault, AVaultFileThatCannotBeReadIsNeitherMovedNorErasedByTheNextSave) {
  fill_file_vault();
  const fs::path file = accounts::SecretVault::file_in(config);
  const fs::path kept = root / "vault.json";
  fs::rename(file, kept);
  fs::create_directory(file);  // there, but not readable as a file

  for (const bool with_keyring : {false, true}) {
    SCOPED_TRACE(with_keyring ? "with a keyring" : "without a keyring");
    if (with_keyring) {
      start_keyring();
      const auto start = accounts::vault::start_secrets(config, kLimit);
      ASSERT_TRUE(start.keyring);
      ASSERT_TRUE(start.move_error);
      EXPECT_EQ(start.move_error->kind, VaultErrorKind::Unreadable);
    }
    auto list = mail::load_accounts(config);
    ASSERT_TRUE(list.secrets_error);
    EXPECT_EQ(list.secrets_error->kind, VaultErrorKind::Unreadable);
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_TRUE(list.entries[0].secret_unread);

    // The file reads again before the next save (the selection changes).
    fs::remove(file);
    fs::copy_file(kept, file);
    ASSERT_TRUE(mail::save_accounts(list.entries, 1, config));
    const auto left = in_file();
    EXPECT_EQ(left.at("ann@example.org").password, "ann's password");
    EXPECT_EQ(left.at("bob@example.org").password, "bob's password");
    fs::remove(file);
    fs::create_directory(file);
  }
}
