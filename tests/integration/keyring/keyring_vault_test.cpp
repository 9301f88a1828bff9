// Secrets in a real Secret Service (gnome-keyring-daemon on a private session
// bus, throwaway folders): where accounts' passwords go, how the vault file
// moves into the keyring, and that a keyring that is missing, stopped or
// unreadable never costs a secret.

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include "keyring_fixture.h"

using namespace keyring_test;

namespace {

class KeyringVault : public KeyringFixture {};

// Locks the default keyring as a screen lock or the user would (no prompt).
void lock_default_keyring() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr) << error->message;
  // The bus goes away with the test; the test goes on.
  g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), FALSE);
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, "default", SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  g_list_free(objects);
  EXPECT_EQ(locked, 1);
  EXPECT_TRUE(secret_collection_get_locked(collection));
  g_object_unref(collection);
  g_object_unref(service);
  secret_service_disconnect();
}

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

TEST_F(KeyringVault, ALockedKeyringIsLeftAloneAndTheFileKeepsEverySecret) {
  fill_file_vault();
  const std::string bytes = file_bytes(accounts::SecretVault::file_in(config));
  start_keyring();
  lock_default_keyring();
  const auto start = accounts::vault::start_secrets(config, kLimit);
  EXPECT_FALSE(start.keyring);
  ASSERT_TRUE(start.fallback);
  EXPECT_EQ(start.fallback->kind, VaultErrorKind::Locked) << start.fallback->message;
  EXPECT_EQ(start.moved, 0u);
  EXPECT_EQ(file_bytes(accounts::SecretVault::file_in(config)), bytes);
  const auto list = mail::load_accounts(config);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[1].settings.password, "bob's password");
}
