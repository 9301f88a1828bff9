// Autofill from the built-in table while typing, provider discovery when
// focus leaves the address, and which discovery results are applied.

#include <gtest/gtest.h>

#include "setup_fixture.h"

namespace {

using mail::AuthKind;
using mail::SetupField;
using setup_test::SheetFixture;
using zarn_ui::Key;

constexpr std::size_t kEmail = 1;

mail::ProviderSettings found_provider() {
  mail::ProviderSettings p;
  p.imap_host = "imap.found.test";
  p.imap_port = 143;
  p.imap_tls = false;
  p.smtp_host = "smtp.found.test";
  p.smtp_port = 587;
  p.smtp_tls = false;
  return p;
}

// A sheet open to add an account, its discovery primed to find
// found_provider(), with an address at an unknown domain typed.
void type_unknown_address(SheetFixture& f) {
  {
    std::lock_guard lock(f.found->mutex);
    f.found->provider = found_provider();
  }
  f.open_add();
  f.sheet->focus_field(kEmail);
  f.type("ada@unknown.test");
}

TEST(SetupAutofill, TypingAGmailAddressFillsFromTheTableAtTheFirstLabelWithoutLookingUp) {
  SheetFixture f;
  f.open_add();
  f.sheet->focus_field(kEmail);
  f.type("ada@gmai");
  EXPECT_EQ(f.field(SetupField::ImapHost), "");
  f.type("l");  // the first label reads "gmail"
  EXPECT_EQ(f.field(SetupField::ImapHost), "imap.gmail.com");
  EXPECT_EQ(f.field(SetupField::SmtpHost), "smtp.gmail.com");
  EXPECT_EQ(f.field(SetupField::Username), "ada@gmail");
  EXPECT_EQ(f.field(SetupField::DisplayName), "ada");
  EXPECT_EQ(f.sheet->form().auth, AuthKind::OAuth);
  EXPECT_FALSE(f.sheet->oauth_provider());  // the whole domain is not typed yet
  f.type(".com");
  EXPECT_EQ(f.sheet->oauth_provider(), mail::OAuthProvider::Google);
  // What autofill wrote follows the completed address; nothing the user typed
  // is touched.
  EXPECT_EQ(f.field(SetupField::Username), "ada@gmail.com");
  EXPECT_EQ(f.field(SetupField::DisplayName), "ada");
  EXPECT_FALSE(f.sheet->discovery_pending());
  EXPECT_EQ(f.discover_gate->calls.load(), 0);
}

TEST(SetupAutofill, AHostTheUserTypedIsNeverOverwritten) {
  SheetFixture f;
  f.open_add();
  f.fill(SetupField::ImapHost, "mail.mine.test");
  f.sheet->focus_field(kEmail);
  f.type("ada@gmail.com");
  EXPECT_EQ(f.field(SetupField::ImapHost), "mail.mine.test");
  EXPECT_EQ(f.field(SetupField::SmtpHost), "smtp.gmail.com");
  f.fill(SetupField::Username, "ada.l");
  f.sheet->autofill(false);
  EXPECT_EQ(f.field(SetupField::Username), "ada.l") << "a username the user typed stays";

  // Both hosts typed: nothing is filled and nothing is looked up.
  SheetFixture g;
  g.open_add();
  g.fill(SetupField::ImapHost, "in.mine.test");
  g.fill(SetupField::SmtpHost, "out.mine.test");
  g.sheet->focus_field(kEmail);
  g.type("ada@unknown.test");
  g.key(Key::Tab);
  EXPECT_EQ(g.field(SetupField::ImapHost), "in.mine.test");
  EXPECT_EQ(g.field(SetupField::Username), "");
  EXPECT_FALSE(g.sheet->discovery_pending());
}

TEST(SetupAutofill, AnUnknownDomainWaitsForFocusToLeaveThenDiscoveryRunsAndFills) {
  SheetFixture f;
  type_unknown_address(f);
  EXPECT_FALSE(f.sheet->discovery_pending());
  EXPECT_EQ(f.field(SetupField::ImapHost), "");
  EXPECT_EQ(f.sheet->primary_label(), "Save & verify");

  f.key(Key::Tab);
  ASSERT_TRUE(f.sheet->discovery_pending());
  EXPECT_EQ(f.sheet->focused_field(), 2u);
  EXPECT_EQ(f.sheet->primary_label(), "Finding provider…");
  // Pressing the primary button meanwhile does nothing.
  f.click(f.sheet->geometry().primary);
  EXPECT_FALSE(f.sheet->verification_pending());
  EXPECT_TRUE(f.sheet->discovery_pending());

  f.discover_gate->release();
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.discover_gate->thread_name, "mail-provider-d");  // Linux keeps 15 bytes
  EXPECT_EQ(f.found->emails, std::vector<std::string>{"ada@unknown.test"});
  EXPECT_EQ(f.field(SetupField::ImapHost), "imap.found.test");
  EXPECT_EQ(f.field(SetupField::ImapPort), "143");
  EXPECT_FALSE(f.sheet->form().imap_tls);
  EXPECT_EQ(f.field(SetupField::SmtpPort), "587");
  EXPECT_EQ(f.field(SetupField::Username), "ada@unknown.test");
  EXPECT_EQ(f.field(SetupField::DisplayName), "ada");
  EXPECT_EQ(f.sheet->primary_label(), "Save & verify");
  EXPECT_TRUE(f.waker->take());  // the worker woke the window
}

TEST(SetupAutofill, NothingFoundGuessesServersFromTheDomain) {
  SheetFixture f;
  f.open_add();
  f.sheet->focus_field(kEmail);
  f.type("ada@unknown.test");
  f.key(Key::Enter);
  f.discover_gate->release();
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.field(SetupField::ImapHost), "imap.unknown.test");
  EXPECT_EQ(f.field(SetupField::SmtpHost), "smtp.unknown.test");
}

TEST(SetupAutofill, ChangingTheEmailDuringDiscoveryDiscardsItsLateResult) {
  SheetFixture f;
  type_unknown_address(f);
  f.key(Key::Tab);
  ASSERT_TRUE(f.sheet->discovery_pending());
  f.sheet->focus_field(kEmail);
  f.type("x");
  EXPECT_FALSE(f.sheet->discovery_pending());
  f.discover_gate->release();
  // Give a late result every chance to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  f.sheet->poll_setup_work();
  EXPECT_EQ(f.field(SetupField::ImapHost), "");
  EXPECT_FALSE(f.sheet->message());
}

TEST(SetupAutofill, AResultLeavesImapAloneWhenItsPortOrTlsChangedMeanwhile) {
  SheetFixture f;
  type_unknown_address(f);
  f.key(Key::Tab);
  ASSERT_TRUE(f.sheet->discovery_pending());
  f.sheet->toggle_imap_tls();  // the port follows: 143
  f.sheet->choose_auth(AuthKind::OAuth);
  f.discover_gate->release();
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.field(SetupField::ImapHost), "");
  EXPECT_EQ(f.field(SetupField::SmtpHost), "smtp.found.test");
  // The user's own sign-in choice stays.
  EXPECT_EQ(f.sheet->form().auth, AuthKind::OAuth);
}

TEST(SetupAutofill, DiscoveryThatEndsWithoutAResultSaysSo) {
  SheetFixture f;
  {
    std::lock_guard lock(f.found->mutex);
    f.found->vanish = true;
  }
  f.open_add();
  f.sheet->focus_field(kEmail);
  f.type("ada@unknown.test");
  f.key(Key::Tab, true);
  EXPECT_EQ(f.sheet->focused_field(), 0u);
  f.discover_gate->release();
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.sheet->message(),
            "Provider discovery ended without a result; enter server details manually");
}

TEST(SetupAutofill, ClosingDiscardsTheLookupAndTellsItsWorkerToStop) {
  SheetFixture f;
  f.open_add();
  f.sheet->focus_field(kEmail);
  f.type("ada@unknown.test");
  f.key(Key::Tab);
  ASSERT_TRUE(f.sheet->discovery_pending());
  f.key(Key::Escape);
  EXPECT_FALSE(f.sheet->work_pending());
  // The gate never opens: only the cancel flag can end the worker, and the
  // sheet goes away (joining it) without hanging.
}

}  // namespace
