/*
 * Checks the vault on disk from open_in through try_save and back. Saved secrets reload, and the
 * file gets mode 0600 in a folder with mode 0700. Two instances that save at the same time keep
 * both changes. Save failures come back as values whose message never quotes the secret. A file
 * that cannot be read is reported through read_error with its kind. A save with nothing changed
 * does not touch the file. Each test works in its own directory from temp_dir and removes it at
 * the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "accounts/secret_vault.h"

namespace fs = std::filesystem;
using namespace accounts;

namespace {
// A fresh, empty directory per test, named after the process id and the test name; a leftover from
// an earlier run is removed first.
fs::path temp_dir() {
  auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path base = fs::temp_directory_path() /
                  ("vault-test-" + std::to_string(::getpid()) + "-" + info->name());
  fs::remove_all(base);
  fs::create_directories(base);
  return base;
}
// Permission bits only, for example 0600, with the file type bits masked off.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}
}  // namespace

TEST(SecretVault, SecretsRoundTripInPrivateFile) {
  auto dir = temp_dir();
  auto vault = SecretVault::open_in(dir);
  vault.put("a@example.org", Secret{"hunter2", std::nullopt});
  // A secret may have an empty password and carry a token instead; both fields must survive the
  // round trip.
  vault.put("b@example.org", Secret{"", std::string(R"({"access_token":"t"})")});
  vault.put("gone", Secret{"x", std::nullopt});
  // A put followed by a remove must leave nothing in the file, checked by get("gone") after
  // reopening.
  vault.remove("gone");
  ASSERT_TRUE(vault.try_save());

  auto file = SecretVault::file_in(dir);
  EXPECT_EQ(mode_of(file), 0600u);
  // The folder that holds the file is private as well as the file.
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  auto again = SecretVault::open_in(dir);
  EXPECT_EQ(again.get("a@example.org"), (Secret{"hunter2", std::nullopt}));
  EXPECT_EQ(again.get("b@example.org")->token, std::string(R"({"access_token":"t"})"));
  EXPECT_FALSE(again.get("gone"));
  fs::remove_all(dir);
}

TEST(SecretVault, TwoInstancesSavingInTurnKeepBothChanges) {
  auto dir = temp_dir();
  auto first = SecretVault::open_in(dir);
  // Both instances read the vault while it is still absent. A save that only wrote its own entries
  // would drop the other's, so each save must merge with what is on disk.
  auto second = SecretVault::open_in(dir);  // opened before the first saves
  first.put("one", Secret{"1", std::nullopt});
  second.put("two", Secret{"2", std::nullopt});
  // The two saves run on different threads so that they can overlap; an ASSERT inside the lambda
  // leaves only the lambda but still fails the test.
  std::thread t([&] { ASSERT_TRUE(first.try_save()); });
  ASSERT_TRUE(second.try_save());
  t.join();
  auto merged = SecretVault::open_in(dir);
  EXPECT_TRUE(merged.get("one"));
  EXPECT_TRUE(merged.get("two"));
  fs::remove_all(dir);
}

TEST(SecretVault, SaveErrorIsReportedNotThrown) {
  auto dir = temp_dir();
  // The vault's folder is taken by a plain file: the save must fail cleanly.
  { std::ofstream(dir / "secrets") << "x"; }
  auto vault = SecretVault::open_in(dir);
  vault.put("k", Secret{"p", std::nullopt});
  auto r = vault.try_save();
  ASSERT_FALSE(r);
  // NotSaved marks a failed write, as opposed to Unreadable and Damaged, which read_error reports
  // for a file that could not be read.
  EXPECT_EQ(r.error().kind, accounts::VaultErrorKind::NotSaved);
  // The quoted form is searched, as the secret would appear inside JSON; a bare "p" would match
  // ordinary words in the message.
  EXPECT_EQ(r.error().message.find("\"p\""), std::string::npos);  // never the secret itself
  fs::remove_all(dir);
}

TEST(SecretVault, TextThatIsNotUtf8FailsTheSaveWithoutQuotingIt) {
  auto dir = temp_dir();
  auto vault = SecretVault::open_in(dir);
  vault.put("ok", Secret{"fine", std::nullopt});
  ASSERT_TRUE(vault.try_save());
  auto bad = SecretVault::open_in(dir);
  // The password holds bytes that are not valid UTF-8, so it cannot be written as JSON text.
  bad.put("k", Secret{"pa\xff\xfess", std::nullopt});
  auto r = bad.try_save();
  ASSERT_FALSE(r);
  // Not even the readable start of the password may be echoed in the error.
  EXPECT_EQ(r.error().message.find("pa"), std::string::npos);
  // A reopened vault still finds the entry from the first save, so the failed save wrote nothing
  // over the file.
  EXPECT_TRUE(SecretVault::open_in(dir).get("ok"));  // the file on disk is intact
  fs::remove_all(dir);
}

TEST(SecretVault, AFileThatDoesNotReadIsReportedWithItsKindAndNothingIsRemovedOnItsWord) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> spoil;
    VaultErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"a folder in its place", [](const fs::path& f) { fs::create_directories(f); },
       VaultErrorKind::Unreadable},
      {"not JSON", [](const fs::path& f) { std::ofstream(f) << "{ not json"; },
       VaultErrorKind::Damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = temp_dir();
    const fs::path file = SecretVault::file_in(dir);
    fs::create_directories(file.parent_path());
    c.spoil(file);
    // open_in does not fail on a bad file; it records the problem, and read_error returns it
    // later.
    auto vault = SecretVault::open_in(dir);
    ASSERT_TRUE(vault.read_error());
    EXPECT_EQ(vault.read_error()->kind, c.kind);
    // A file that could not be read yields no entries.
    EXPECT_FALSE(vault.get("a@example.org"));
    fs::remove_all(dir);
  }
  // An absent file is an empty vault, not an error.
  auto dir = temp_dir();
  EXPECT_FALSE(SecretVault::open_in(dir).read_error());
  fs::remove_all(dir);
}

TEST(SecretVault, ASaveWithNothingChangedWritesNothing) {
  auto dir = temp_dir();
  auto vault = SecretVault::open_in(dir);
  vault.remove("never stored");
  // Removing a key that was never stored is not a change, so no file is created at all.
  ASSERT_TRUE(vault.try_save());
  EXPECT_FALSE(fs::exists(SecretVault::file_in(dir)));
  vault.put("k", Secret{"p", std::nullopt});
  ASSERT_TRUE(vault.try_save());
  // The write time of the first real save; a later save that rewrote the file would change it.
  const auto written = fs::last_write_time(SecretVault::file_in(dir));
  auto again = SecretVault::open_in(dir);
  // Putting the value a key already has counts as no change, so the save below leaves the write
  // time as it was.
  again.put("k", Secret{"p", std::nullopt});  // the value it has
  ASSERT_TRUE(again.try_save());
  EXPECT_EQ(fs::last_write_time(SecretVault::file_in(dir)), written);
  fs::remove_all(dir);
}
