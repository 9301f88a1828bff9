// Save and verify, the stale-result rules, save in add and edit mode,
// remove, and the OAuth sign-in texts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "model/accounts/accounts.h"
#include "setup_fixture.h"

namespace {

using mail::EngineRequest;
using mail::SetupField;
using setup_test::SheetFixture;

// Only the verify gate opens; discovery stays held.
void pass(SheetFixture& f) {
  f.verify_gate->release();
}

// The second save_and_verify while the first is pending must not start another run, which calls
// equal to 1 confirms. The new account's id equals its email, and a successful save sends Connect
// then an Inbox Refresh for it.
TEST(SetupFlow, SaveAndVerifyAddsTheAccountWritesItConnectsAndCloses) {
  SheetFixture f;
  f.open_add();
  f.fill_valid();
  f.click(f.sheet->geometry().primary);
  ASSERT_TRUE(f.sheet->verification_pending());
  EXPECT_EQ(f.sheet->primary_label(), "Verifying…");
  // A second press while verifying is ignored.
  f.sheet->save_and_verify();
  pass(f);
  ASSERT_TRUE(f.settle());
  // The 16-byte read in Gate::pass cuts the worker's name to its first 15 characters.
  EXPECT_EQ(f.verify_gate->thread_name, "mail-account-va");  // Linux keeps 15 bytes
  EXPECT_EQ(f.verify_gate->calls.load(), 1);

  ASSERT_EQ(f.host.list.entries.size(), 1u);
  EXPECT_EQ(f.host.list.entries[0].id, "ada@mail.example.net");
  EXPECT_EQ(f.host.list.entries[0].settings.password, "pw");
  EXPECT_EQ(f.host.status, "Account saved");
  EXPECT_FALSE(f.sheet->is_open());
  ASSERT_EQ(f.host.sent.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<EngineRequest::Connect>(f.host.sent[0].value));
  const auto& refresh = std::get<EngineRequest::Refresh>(f.host.sent[1].value);
  EXPECT_EQ(refresh.folder, mail::FolderRole::Inbox);
  EXPECT_EQ(refresh.account.email, "ada@mail.example.net");

  // Written to the store, the password to the vault.
  const mail::AccountList stored = mail::load_accounts(f.dir);
  ASSERT_EQ(stored.entries.size(), 1u);
  EXPECT_EQ(stored.entries[0].settings.imap_host, "imap.example.net");
  EXPECT_EQ(stored.entries[0].settings.password, "pw");
}

// Editing entry 1 of two replaces it in place: the list stays at two, the id is kept, and that
// entry becomes the active one.
TEST(SetupFlow, EditSavesOverTheSameEntryKeepingItsId) {
  SheetFixture f;
  f.host.list.entries = {setup_test::account("ada@example.org", "acct-1"),
                         setup_test::account("bob@example.org", "acct-2")};
  f.open_edit(1);
  f.fill(SetupField::DisplayName, "Bob B.");
  f.sheet->save_and_verify();
  pass(f);
  ASSERT_TRUE(f.settle());
  ASSERT_EQ(f.host.list.entries.size(), 2u);
  EXPECT_EQ(f.host.list.entries[1].id, "acct-2");
  EXPECT_EQ(f.host.list.entries[1].settings.display_name, "Bob B.");
  EXPECT_EQ(f.host.list.active, 1u);
  EXPECT_FALSE(f.sheet->is_open());
}

// Index 7 is the last input, so Enter there saves. Text typed into field 0 while verification runs
// makes the later success stale: nothing is adopted or written and the sheet stays open with a
// message.
TEST(SetupFlow, AnEditDuringVerificationMakesSuccessSaveNothing) {
  SheetFixture f;
  f.open_add();
  f.fill_valid();
  f.sheet->focus_field(7);
  f.key(zarn_ui::Key::Enter);  // on the last input: save and verify
  ASSERT_TRUE(f.sheet->verification_pending());
  f.sheet->focus_field(0);
  f.type("!");
  pass(f);
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.sheet->message(), "Account settings changed; verify them again before saving");
  EXPECT_TRUE(f.host.list.entries.empty());
  EXPECT_EQ(f.host.saves, 0);
  EXPECT_TRUE(f.sheet->is_open());
  EXPECT_TRUE(mail::load_accounts(f.dir).entries.empty());
}

// A fresh fixture per case keeps gates and storage from carrying over. An error text is shown
// unchanged; an empty outcome and a thrown worker both produce the same generic text.
TEST(SetupFlow, FailuresShowInTheMessageLineAndTheStatusAndKeepTheSheet) {
  struct Case {
    mail::VerifyOutcome outcome;
    bool vanish;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {std::unexpected(std::string("IMAP login failed: authentication failed — check the "
                                   "username and password")),
       false, "IMAP login failed: authentication failed — check the username and password"},
      {std::nullopt, false, "Account verification ended without a result"},
      {{}, true, "Account verification ended without a result"},
  };
  for (const Case& c : cases) {
    SheetFixture f;
    {
      std::lock_guard lock(f.verdict->mutex);
      f.verdict->outcome = c.outcome;
      f.verdict->vanish = c.vanish;
    }
    f.open_add();
    f.fill_valid();
    f.sheet->save_and_verify();
    pass(f);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.sheet->message(), c.shown);
    EXPECT_EQ(f.host.status, c.shown);
    EXPECT_TRUE(f.sheet->is_open());
    EXPECT_TRUE(f.host.list.entries.empty());
  }
}

// The location lies under a regular file, so its folder cannot be created; the write fails after a
// successful verification.
TEST(SetupFlow, AFailingStoreWriteKeepsTheListAndTheSheet) {
  SheetFixture f;
  // A file where the storage folder should be: every write fails.
  const auto blocked = f.dir / "blocked";
  { std::ofstream(blocked) << "x"; }
  f.host.location = mail::StorageLocation::directory(blocked / "inner");
  f.open_add();
  f.fill_valid();
  f.sheet->save_and_verify();
  pass(f);
  ASSERT_TRUE(f.settle());
  ASSERT_TRUE(f.sheet->message());
  EXPECT_TRUE(f.sheet->message()->starts_with("Couldn’t save account: "));
  // The host's status mirrors the sheet's message line.
  EXPECT_EQ(f.host.status, f.sheet->message());
  EXPECT_TRUE(f.host.list.entries.empty());
  EXPECT_TRUE(f.sheet->is_open());
}

// Removal needs two presses; the first only asks, via the host status. The second fixture repeats
// both presses with blocked storage: the failed write leaves the list, the removal count and the
// open sheet untouched.
TEST(SetupFlow, RemoveWritesTheRestAndClosesAndAFailedWriteKeepsEverything) {
  SheetFixture f;
  f.host.list.entries = {setup_test::account("ada@example.org", "acct-1")};
  f.open_edit(0);
  f.click(f.sheet->geometry().remove);
  // The first press asks, naming the account, and removes nothing.
  EXPECT_EQ(f.host.status,
            "Remove ada@example.org and its mail from Mail? Press Remove again to confirm.");
  EXPECT_EQ(f.host.list.entries.size(), 1u);
  EXPECT_EQ(f.host.removals, 0);
  f.click(f.sheet->geometry().remove);
  EXPECT_TRUE(f.host.list.entries.empty());
  EXPECT_EQ(f.host.status, "Account removed");
  EXPECT_EQ(f.host.removals, 1);
  EXPECT_FALSE(f.sheet->is_open());

  SheetFixture g;
  const auto blocked = g.dir / "blocked";
  { std::ofstream(blocked) << "x"; }
  g.host.location = mail::StorageLocation::directory(blocked / "inner");
  g.host.list.entries = {setup_test::account("ada@example.org", "acct-1")};
  g.open_edit(0);
  g.sheet->remove_account_from_sheet();
  g.sheet->remove_account_from_sheet();
  ASSERT_TRUE(g.sheet->message());
  EXPECT_TRUE(g.sheet->message()->starts_with("Couldn’t remove account: "));
  EXPECT_EQ(g.host.list.entries.size(), 1u);
  EXPECT_EQ(g.host.removals, 0);
  EXPECT_TRUE(g.sheet->is_open());

  // Add mode has no Remove.
  g.open_add();
  // In add mode the Remove rect is empty and calling the removal does nothing.
  EXPECT_TRUE(g.sheet->geometry().remove.empty());
  g.sheet->remove_account_from_sheet();
  EXPECT_EQ(g.host.list.entries.size(), 1u);
}

// Without the Google client id variable, a gmail.com address gets the unavailable text and no
// request is sent. With it set but no engine, the host status explains instead. The layout before
// the click refreshes the geometry after fill and autofill.
TEST(SetupFlow, OAuthSignInTexts) {
  ::unsetenv("ZARN_MAIL_GOOGLE_CLIENT_ID");
  SheetFixture f;
  f.open_add();
  f.sheet->choose_auth(mail::AuthKind::OAuth);
  f.sheet->start_oauth_sign_in();
  EXPECT_EQ(f.host.status, "Enter a Gmail or Outlook address to sign in");

  f.fill(SetupField::Email, "ada@gmail.com");
  f.sheet->autofill(false);
  f.sheet->start_oauth_sign_in();
  EXPECT_EQ(f.sheet->message(),
            "Google sign-in isn’t available here yet. Choose Password to continue with an app "
            "password.");
  EXPECT_TRUE(f.host.sent.empty());

  ::setenv("ZARN_MAIL_GOOGLE_CLIENT_ID", "client-1", 1);
  f.host.engine = false;
  f.sheet->start_oauth_sign_in();
  EXPECT_EQ(f.host.status, "Sign-in isn't available in this mode");

  f.host.engine = true;
  f.lay_out();
  f.click(f.sheet->geometry().oauth_button);
  ::unsetenv("ZARN_MAIL_GOOGLE_CLIENT_ID");
  EXPECT_EQ(f.host.status, "Opening Google sign-in in your browser…");
  EXPECT_FALSE(f.sheet->message());
  ASSERT_EQ(f.host.sent.size(), 1u);
  const auto& r = std::get<EngineRequest::OAuthSignIn>(f.host.sent[0].value);
  EXPECT_EQ(r.email, "ada@gmail.com");
  EXPECT_EQ(r.provider, mail::OAuthProvider::Google);
  EXPECT_TRUE(f.sheet->is_open());
}

}  // namespace
