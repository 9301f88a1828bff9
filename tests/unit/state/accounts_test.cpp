/*
 * Tests the account list and its storage. AccountList holds entries and an active index, which
 * upsert_account and remove_account keep consistent. save_accounts writes mail records into a
 * shared AccountStore file and passwords or tokens into a SecretVault in the same folder. It
 * leaves records of other types, records that did not load, and their secrets as they were.
 * load_accounts reads everything back and reports a vault read failure without dropping entries,
 * and persist_accounts chooses the folder from a StorageLocation.
 */
#include "model/accounts/accounts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "accounts/account_store.h"
#include "accounts/secret_vault.h"
#include "temp_dir.h"

using namespace mail;
using mail_test::TempDir;
namespace fs = std::filesystem;

namespace {

// new_account makes the id the email, or a random id when the email is empty.
MailAccount account(const std::string& email, AuthKind auth = AuthKind::Password,
                    const std::string& password = "") {
  AccountSettings s;
  s.display_name = "Name " + email;
  s.email = email;
  s.imap_host = "imap.example.org";
  s.smtp_host = "smtp.example.org";
  s.username = email;
  s.password = password;
  s.auth = auth;
  return new_account(s);
}

// The type id under which mail records are listed. Records of other types share the same store
// file.
const auto email_type = accounts::AccountTypeId::from("email");

// Reads the whole file as raw bytes, so a comparison catches any rewrite at all.
std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(AccountList, ActiveAccountIsClampedToTheLastEntry) {
  AccountList list;
  EXPECT_EQ(list.active_account(), nullptr);
  list.entries = {account("a@x.org"), account("b@x.org")};
  // An index past the end reads as the last entry. An empty list gives nullptr.
  list.active = 7;
  ASSERT_NE(list.active_account(), nullptr);
  EXPECT_EQ(list.active_account()->id, "b@x.org");
  list.active = 0;
  EXPECT_EQ(list.active_account()->id, "a@x.org");
}

TEST(AccountList, UpsertReplacesInPlaceOrAppendsAndSelects) {
  AccountList list;
  upsert_account(list, account("a@x.org"));
  upsert_account(list, account("b@x.org"));
  upsert_account(list, account("c@x.org"));
  // Each appended account becomes active, so after three appends the index is 2.
  EXPECT_EQ(list.active, 2u);
  auto changed = account("a@x.org");
  changed.settings.display_name = "Changed";
  // A matching id replaces the entry in place and selects it, without changing the order.
  upsert_account(list, changed);
  ASSERT_EQ(list.entries.size(), 3u);
  EXPECT_EQ(list.active, 0u);
  EXPECT_EQ(list.entries[0].settings.display_name, "Changed");
  EXPECT_EQ(list.entries[1].id, "b@x.org");
}

TEST(AccountList, RemoveKeepsTheActiveIndexInRange) {
  AccountList list;
  for (const char* e : {"a@x.org", "b@x.org", "c@x.org"}) upsert_account(list, account(e));
  ASSERT_EQ(list.active, 2u);
  // Removing the active last entry moves the index to the new last entry. Removing entry 0 while b
  // is active at 1 then shifts the index to 0, so it still points at b.
  remove_account(list, 2);
  EXPECT_EQ(list.active, 1u);
  remove_account(list, 0);
  EXPECT_EQ(list.active, 0u);
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].id, "b@x.org");
  remove_account(list, 5);  // out of range: nothing
  EXPECT_EQ(list.entries.size(), 1u);
  remove_account(list, 0);
  EXPECT_TRUE(list.entries.empty());
  EXPECT_EQ(list.active_account(), nullptr);
}

TEST(SaveAccounts, RoundTripGivesEqualEntriesWithSecrets) {
  TempDir dir;
  auto pw = account("ada@example.org", AuthKind::Password, "s3cret");
  pw.collapsed = true;
  pw.avatar = true;
  auto oauth = account("bob@example.org", AuthKind::OAuth);
  auto other = account("", AuthKind::Password, "pw2");  // random id
  other.settings.imap_port = 143;
  other.settings.smtp_tls = false;
  std::vector<MailAccount> list{pw, oauth, other};
  // Index 1 is saved as active. Loading must give back equal entries, including the secrets that
  // load_accounts fills in from the vault.
  ASSERT_TRUE(save_accounts(list, 1, dir.path()));

  auto loaded = load_accounts(dir.path());
  EXPECT_EQ(loaded.entries, list);
  EXPECT_EQ(loaded.active, 1u);

  // The store record holds the label taken from display_name, the avatar flag, enabled, and auth
  // as text, but never the password.
  auto store = accounts::AccountStore::load_in(dir.path());
  auto records = store.list(email_type);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].label, "Name ada@example.org");
  EXPECT_TRUE(records[0].avatar);
  EXPECT_TRUE(records[0].enabled);
  EXPECT_FALSE(records[0].settings.contains("password"));
  EXPECT_EQ(records[0].settings["auth"], "Password");
  EXPECT_EQ(records[1].settings["auth"], "OAuth");
}

TEST(SaveAccounts, DropsRemovedAccountsAndTheirSecrets) {
  TempDir dir;
  ASSERT_TRUE(save_accounts(
      {account("a@x.org", AuthKind::Password, "pa"), account("b@x.org", AuthKind::Password, "pb")},
      0, dir.path()));
  // Another application's record of a different type must survive.
  {
    auto store = accounts::AccountStore::load_in(dir.path());
    accounts::AccountRecord foreign;
    foreign.id = {"cal-1"};
    foreign.type = accounts::AccountTypeId::from("calendar");
    store.upsert(foreign);
    ASSERT_TRUE(store.save_in(dir.path()));
  }
  // Saving only b deletes a's record and a's vault secret, while the calendar record stays.
  ASSERT_TRUE(save_accounts({account("b@x.org", AuthKind::Password, "pb")}, 0, dir.path()));

  auto store = accounts::AccountStore::load_in(dir.path());
  auto records = store.list(email_type);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].id.value, "b@x.org");
  EXPECT_EQ(store.list(accounts::AccountTypeId::from("calendar")).size(), 1u);
  auto vault = accounts::SecretVault::open_in(dir.path());
  EXPECT_FALSE(vault.get("a@x.org"));
  ASSERT_TRUE(vault.get("b@x.org"));
  EXPECT_EQ(vault.get("b@x.org")->password, "pb");
}

TEST(SaveAccounts, SecretsFollowTheAuthKind) {
  TempDir dir;
  const std::string tokens =
      R"({"access_token":"at","refresh_token":"rt","expires_in":3600,"obtained_at":5})";
  {
    auto vault = accounts::SecretVault::open_in(dir.path());
    // A secret holds a password and optional token text. Here the OAuth account starts with
    // tokens, and the password account starts with an old password.
    vault.put("oauth@x.org", {"", tokens});
    vault.put("pw@x.org", {"old", std::nullopt});
    ASSERT_TRUE(vault.try_save());
  }
  auto oauth = account("oauth@x.org", AuthKind::OAuth);
  auto emptied = account("pw@x.org", AuthKind::Password, "");
  // The OAuth account brings no tokens of its own, so the stored tokens must survive this save.
  // The cleared password must delete the old one.
  ASSERT_TRUE(save_accounts({oauth, emptied}, 0, dir.path()));

  auto vault = accounts::SecretVault::open_in(dir.path());
  ASSERT_TRUE(vault.get("oauth@x.org"));
  EXPECT_EQ(vault.get("oauth@x.org")->token, tokens);  // tokens kept
  EXPECT_FALSE(vault.get("pw@x.org"));                 // empty password: secret removed

  // A stray password on an OAuth account does not replace its tokens.
  oauth.settings.password = "typed before switching to OAuth";
  ASSERT_TRUE(save_accounts({oauth}, 0, dir.path()));
  // The vault is reopened after each save, so the checks read what was written rather than an
  // earlier copy in memory.
  vault = accounts::SecretVault::open_in(dir.path());
  ASSERT_TRUE(vault.get("oauth@x.org"));
  EXPECT_EQ(vault.get("oauth@x.org")->token, tokens);

  // A changed password replaces the old one.
  auto pw = account("pw@x.org", AuthKind::Password, "new");
  ASSERT_TRUE(save_accounts({pw}, 0, dir.path()));
  vault = accounts::SecretVault::open_in(dir.path());
  EXPECT_EQ(vault.get("pw@x.org"), (accounts::Secret{"new", std::nullopt}));
}

TEST(SaveAccounts, AnEntryLoadedWhileTheVaultDidNotReadKeepsItsSecret) {
  TempDir dir;
  ASSERT_TRUE(save_accounts({account("a@x.org", AuthKind::Password, "pa"),
                             account("b@x.org", AuthKind::Password, "pb")},
                            0, dir.path()));
  const fs::path file = accounts::SecretVault::file_in(dir.path());
  const fs::path kept = dir.path() / "vault.json";
  fs::rename(file, kept);
  // The vault path now exists but is not a readable file, so loading cannot read any secret.
  fs::create_directory(file);  // there, but not a file that reads

  AccountList loaded = load_accounts(dir.path());
  // Both entries still load: the error is Unreadable, passwords are blank, and secret_unread is
  // set.
  ASSERT_TRUE(loaded.secrets_error);
  EXPECT_EQ(loaded.secrets_error->kind, accounts::VaultErrorKind::Unreadable);
  ASSERT_EQ(loaded.entries.size(), 2u);
  EXPECT_TRUE(loaded.entries[0].settings.password.empty());
  EXPECT_TRUE(loaded.entries[0].secret_unread);

  // The vault reads again by the time the selection is saved.
  fs::remove(file);
  fs::rename(kept, file);
  loaded.entries[1].settings.password = "pb2";  // a password typed meanwhile is saved
  // An entry with secret_unread and a blank password keeps its stored secret, while a typed
  // password replaces it. So a keeps pa and b gets pb2.
  ASSERT_TRUE(save_accounts(loaded.entries, 1, dir.path()));
  auto vault = accounts::SecretVault::open_in(dir.path());
  EXPECT_EQ(vault.get("a@x.org"), (accounts::Secret{"pa", std::nullopt}));
  EXPECT_EQ(vault.get("b@x.org"), (accounts::Secret{"pb2", std::nullopt}));

  // Read in full, an empty password still removes the secret.
  AccountList fresh = load_accounts(dir.path());
  EXPECT_FALSE(fresh.secrets_error);
  // Without secret_unread, clearing the password deletes the secret.
  fresh.entries[0].settings.password.clear();
  ASSERT_TRUE(save_accounts(fresh.entries, 0, dir.path()));
  EXPECT_FALSE(accounts::SecretVault::open_in(dir.path()).get("a@x.org"));
}

TEST(SaveAccounts, MarksTheActiveAccountOnlyForAnIndexInRange) {
  TempDir dir;
  std::vector<MailAccount> three{account("a@x.org"), account("b@x.org"), account("c@x.org")};
  // Index 5 is past three entries, so no active id is written and loading falls back to index 0.
  ASSERT_TRUE(save_accounts(three, 5, dir.path()));
  EXPECT_FALSE(accounts::AccountStore::load_in(dir.path()).active_id(email_type));
  EXPECT_EQ(load_accounts(dir.path()).active, 0u);

  ASSERT_TRUE(save_accounts(three, 2, dir.path()));
  EXPECT_EQ(accounts::AccountStore::load_in(dir.path()).active_id(email_type)->value, "c@x.org");
  EXPECT_EQ(load_accounts(dir.path()).active, 2u);
}

TEST(SaveAccounts, AVaultFailureLeavesTheStoreFileUntouched) {
  TempDir dir;
  ASSERT_TRUE(save_accounts({account("a@x.org", AuthKind::Password, "pa")}, 0, dir.path()));
  const auto store_file = dir.path() / accounts::AccountStore::file_name;
  const auto before = file_bytes(store_file);
  ASSERT_FALSE(before.empty());

  // The vault's folder is replaced by a plain file, so the vault cannot be written.
  fs::remove_all(dir.path() / "secrets");
  std::ofstream(dir.path() / "secrets") << "not a folder";
  // The save must fail with a message and leave the store file byte for byte the same. Records are
  // not updated when their secrets cannot be written.
  auto result = save_accounts({account("b@x.org", AuthKind::Password, "pb")}, 0, dir.path());
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_EQ(file_bytes(store_file), before);
}

TEST(LoadAccounts, SkipsRecordsWhoseSettingsDoNotRead) {
  TempDir dir;
  {
    auto store = accounts::AccountStore::load_in(dir.path());
    // Adds a raw mail record with any settings value, without going through the account model.
    auto add = [&](const std::string& id, nlohmann::json settings) {
      accounts::AccountRecord r;
      r.id = {id};
      r.type = email_type;
      r.settings = std::move(settings);
      store.upsert(r);
    };
    auto good = nlohmann::json(settings_document(account("good@x.org").settings, false));
    auto lower = good;
    lower["auth"] = "password";
    auto no_user = good;
    no_user.erase("username");
    auto no_collapsed = good;
    no_collapsed.erase("collapsed");
    no_collapsed.erase("auth");
    // Of these five records, the lower-case auth, the null settings and the missing username do
    // not read. good and plain do, and plain takes the default collapsed and auth.
    add("lower@x.org", lower);
    add("none@x.org", nullptr);
    add("good@x.org", good);
    add("nouser@x.org", no_user);
    add("plain@x.org", no_collapsed);
    store.set_active(email_type, {"plain@x.org"});
    ASSERT_TRUE(store.save_in(dir.path()));
  }
  auto list = load_accounts(dir.path());
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].id, "good@x.org");
  EXPECT_EQ(list.entries[1].id, "plain@x.org");
  EXPECT_FALSE(list.entries[1].collapsed);
  EXPECT_EQ(list.entries[1].settings.auth, AuthKind::Password);
  // The active id names plain, which is the second entry left after skipping, so the index is 1.
  EXPECT_EQ(list.active, 1u);

  // A save of what was loaded keeps the records that were skipped.
  ASSERT_TRUE(save_accounts(list.entries, list.active, dir.path()));
  // All five records remain after the save, although only two were loaded.
  EXPECT_EQ(accounts::AccountStore::load_in(dir.path()).list(email_type).size(), 5u);
  EXPECT_EQ(load_accounts(dir.path()).entries, list.entries);
}

TEST(SaveAccounts, RecordsThatDoNotLoadStayExactlyAsTheyAreWithTheirSecrets) {
  const auto good = nlohmann::json(settings_document(account("good@x.org").settings, false));
  auto without = [&](const char* key) {
    auto doc = good;
    doc.erase(key);
    return doc;
  };
  auto with = [&](const char* key, nlohmann::json value) {
    auto doc = good;
    doc[key] = std::move(value);
    return doc;
  };
  // Each record fails to read for its own reason: a missing key, an out-of-range port, a value of
  // an unexpected kind, an unknown auth, or no settings at all.
  const std::vector<std::pair<std::string, nlohmann::json>> unreadable = {
      {"missing-key@x.org", without("imap_host")},
      {"big-port@x.org", with("imap_port", 70000)},
      {"newer@x.org", with("imap_tls", {{"mode", "starttls"}, {"pinned", true}})},
      {"new-auth@x.org", with("auth", "Passkey")},
      {"no-settings@x.org", nullptr},
  };
  TempDir dir;
  const auto store_file = dir.path() / accounts::AccountStore::file_name;
  {
    auto store = accounts::AccountStore::load_in(dir.path());
    auto vault = accounts::SecretVault::open_in(dir.path());
    for (const auto& [id, settings] : unreadable) {
      accounts::AccountRecord r;
      r.id = {id};
      r.type = email_type;
      r.label = "kept " + id;
      r.settings = settings;
      r.avatar = true;
      store.upsert(r);
      vault.put(id, {"secret of " + id, std::nullopt});
    }
    ASSERT_TRUE(vault.try_save());
    ASSERT_TRUE(store.save_in(dir.path()));
  }
  // Maps each id to its dumped record text, so any change to a record shows up as a string
  // difference.
  auto records_by_id = [&] {
    std::map<std::string, std::string> out;
    const auto doc = nlohmann::json::parse(file_bytes(store_file));
    for (const auto& r : doc["accounts"]) out[r["id"].get<std::string>()] = r.dump();
    return out;
  };
  const auto before = records_by_id();

  auto list = load_accounts(dir.path());
  EXPECT_TRUE(list.entries.empty());
  // Adding an account, then removing every loaded one, must not touch them.
  upsert_account(list, account("added@x.org", AuthKind::Password, "pa"));
  // persist_accounts writes the added account. The empty save after it deletes that account and
  // its secret again.
  ASSERT_TRUE(persist_accounts(StorageLocation::directory(dir.path()), list));
  ASSERT_TRUE(save_accounts({}, 0, dir.path()));

  const auto after = records_by_id();
  EXPECT_FALSE(after.contains("added@x.org"));
  auto vault = accounts::SecretVault::open_in(dir.path());
  EXPECT_FALSE(vault.get("added@x.org"));
  for (const auto& [id, settings] : unreadable) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(after.contains(id));
    // Each unreadable record, and its secret, must match exactly what was there before.
    EXPECT_EQ(after.at(id), before.at(id));
    EXPECT_EQ(vault.get(id), (accounts::Secret{"secret of " + id, std::nullopt}));
  }
}

TEST(LoadAccounts, AnActiveIdNotInTheListGivesIndexZero) {
  TempDir dir;
  ASSERT_TRUE(save_accounts({account("a@x.org"), account("b@x.org")}, 1, dir.path()));
  {
    auto store = accounts::AccountStore::load_in(dir.path());
    // This active id names no record, so loading cannot match it to an entry.
    store.set_active(email_type, {"gone@x.org"});
    ASSERT_TRUE(store.save_in(dir.path()));
  }
  EXPECT_EQ(load_accounts(dir.path()).active, 0u);
}

TEST(PersistAccounts, WritesByStorageLocation) {
  TempDir dir;
  AccountList list;
  upsert_account(list, account("a@x.org", AuthKind::Password, "pa"));

  // none() writes nothing but still reports success.
  ASSERT_TRUE(persist_accounts(StorageLocation::none(), list));
  EXPECT_FALSE(fs::exists(dir.path() / accounts::AccountStore::file_name));

  ASSERT_TRUE(persist_accounts(StorageLocation::directory(dir.path()), list));
  EXPECT_EQ(load_accounts(dir.path()).entries, list.entries);

  // The configuration root comes from the environment.
  TempDir home;
  ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  // default_root resolves under XDG_CONFIG_HOME, in the zarn folder that the load from home/zarn
  // reads back.
  ASSERT_TRUE(persist_accounts(StorageLocation::default_root(), list));
  EXPECT_EQ(load_accounts().entries, list.entries);
  EXPECT_EQ(load_accounts(home.path() / "zarn").entries, list.entries);
  ::unsetenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  // HOME is saved so it can be restored after the test clears it.
  const std::string saved_home = old_home ? old_home : "";
  ::unsetenv("HOME");
  // With neither XDG_CONFIG_HOME nor HOME set there is no root. Persisting still succeeds and
  // writes nothing, and loading gives an empty list.
  EXPECT_TRUE(persist_accounts(StorageLocation::default_root(), list));  // no root: success
  EXPECT_TRUE(load_accounts().entries.empty());
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
}
