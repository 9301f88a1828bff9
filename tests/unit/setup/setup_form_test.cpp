// The form's inputs, the settings it makes, and opening and closing.

#include <gtest/gtest.h>

#include "model/accounts/accounts.h"
#include "setup_fixture.h"

namespace {

using mail::SetupField;
using setup_test::SheetFixture;
using zarn_ui::InputKind;

TEST(SetupForm, AddModeHasEightInputsInOrderWithKindsPlaceholdersAndDefaults) {
  SheetFixture f;
  f.open_add();
  const auto& inputs = f.sheet->form().inputs;
  ASSERT_EQ(inputs.size(), 8u);
  const std::vector<InputKind> kinds = {
      InputKind::PersonName, InputKind::Email,  InputKind::Username, InputKind::Password,
      InputKind::HostName,   InputKind::Number, InputKind::HostName, InputKind::Number};
  const std::vector<std::string> values = {"", "", "", "", "", "993", "", "465"};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(inputs[i].kind(), kinds[i]) << i;
    EXPECT_EQ(inputs[i].text(), values[i]) << i;
  }
  EXPECT_EQ(inputs[0].placeholder(), "Your name");
  EXPECT_EQ(inputs[2].placeholder(), "Usually your email");
  EXPECT_EQ(inputs[3].placeholder(), "Account password");
  for (std::size_t i : {1u, 4u, 6u}) {
    EXPECT_NE(inputs[i].placeholder().find("example.com"), std::string::npos) << i;
  }
  EXPECT_TRUE(inputs[5].placeholder().empty());
  EXPECT_TRUE(f.sheet->form().imap_tls && f.sheet->form().smtp_tls);
  EXPECT_EQ(f.sheet->form().auth, mail::AuthKind::Password);
  EXPECT_EQ(f.host.opened, 1);
}

// Edit mode copies every setting, password included, and settings() yields them back unchanged. A
// gmail.com address maps to the Google provider.
TEST(SetupForm, EditModeStartsFromTheAccountPasswordIncluded) {
  SheetFixture f;
  auto a = setup_test::account("ada@gmail.com", "acct-1");
  a.settings.imap_port = 1993;
  a.settings.smtp_tls = false;
  f.host.list.entries = {a};
  f.open_edit(0);
  EXPECT_EQ(f.field(SetupField::Email), "ada@gmail.com");
  EXPECT_EQ(f.field(SetupField::Password), "secret");
  EXPECT_EQ(f.field(SetupField::ImapPort), "1993");
  EXPECT_FALSE(f.sheet->form().smtp_tls);
  EXPECT_EQ(f.sheet->oauth_provider(), mail::OAuthProvider::Google);
  EXPECT_EQ(f.sheet->settings(), a.settings);
  // An index past the list opens blank settings.
  f.open_edit(5);
  EXPECT_EQ(f.field(SetupField::Email), "");
}

// Port text is trimmed before parsing: " 143 " gives 143. Non-numbers, out-of-range values,
// trailing junk and empty text fall back to 993 and 465, while "0" parses to 0. Text fields are
// not trimmed, and choosing OAuth empties the password in the result.
TEST(SetupForm, SettingsFromFormKeepTextsReadPortsAndDropThePasswordUnderOAuth) {
  struct Case {
    std::string imap_port, smtp_port;
    std::uint16_t imap, smtp;
  };
  const std::vector<Case> cases = {
      {" 143 ", "587", 143, 587}, {"abc", "abc", 993, 465}, {"70000", "-1", 993, 465},
      {"0", "0", 0, 0},           {"", "25x", 993, 465},
  };
  SheetFixture f;
  f.open_add();
  for (const Case& c : cases) {
    f.sheet->set_field_text(SetupField::ImapPort, c.imap_port);
    f.sheet->set_field_text(SetupField::SmtpPort, c.smtp_port);
    const auto s = f.sheet->settings();
    EXPECT_EQ(s.imap_port, c.imap) << c.imap_port;
    EXPECT_EQ(s.smtp_port, c.smtp) << c.smtp_port;
  }
  f.sheet->set_field_text(SetupField::DisplayName, "  Ada ");
  f.sheet->set_field_text(SetupField::Password, "pw");
  EXPECT_EQ(f.sheet->settings().display_name, "  Ada ");
  EXPECT_EQ(f.sheet->settings().password, "pw");
  f.sheet->choose_auth(mail::AuthKind::OAuth);
  EXPECT_EQ(f.sheet->settings().password, "");
  EXPECT_EQ(f.sheet->settings().auth, mail::AuthKind::OAuth);
}

// Port 0 is refused before any verification starts. "abc" in both ports saves as the fallbacks 993
// and 465.
TEST(SetupForm, PortTextsSaveAsTheirFallbackAndZeroIsRefused) {
  SheetFixture f;
  f.open_add();
  f.fill_valid();
  f.sheet->set_field_text(SetupField::ImapPort, "abc");
  f.sheet->set_field_text(SetupField::SmtpPort, "0");
  f.sheet->save_and_verify();
  EXPECT_FALSE(f.sheet->verification_pending());
  EXPECT_EQ(f.sheet->message(), "Port must be 1-65535");
  EXPECT_EQ(f.host.status, "Port must be 1-65535");
  EXPECT_TRUE(f.sheet->is_open());

  f.sheet->set_field_text(SetupField::SmtpPort, "abc");
  f.sheet->save_and_verify();
  f.verify_gate->release();
  ASSERT_TRUE(f.settle());
  ASSERT_EQ(f.host.list.entries.size(), 1u);
  EXPECT_EQ(f.host.list.entries[0].settings.imap_port, 993);
  EXPECT_EQ(f.host.list.entries[0].settings.smtp_port, 465);
}

// Escape, Cancel and a press outside the card each close, so closed counts three; a press inside
// the card on no control keeps it open.
TEST(SetupForm, EscapeCancelAndAPressOutsideTheCardClose) {
  SheetFixture f;
  f.open_add();
  f.key(zarn_ui::Key::Escape);
  EXPECT_FALSE(f.sheet->is_open());

  f.open_add();
  f.click(f.sheet->geometry().cancel);
  EXPECT_FALSE(f.sheet->is_open());

  f.open_add();
  // Inside the card on no control: stays open.
  const auto& g = f.sheet->geometry();
  f.click(zarn_ui::Point{g.sheet.left + 4, g.sheet.top + 4});
  EXPECT_TRUE(f.sheet->is_open());
  f.click(zarn_ui::Point{g.sheet.left - 4, g.sheet.top + 4});
  EXPECT_FALSE(f.sheet->is_open());
  EXPECT_EQ(f.host.closed, 3);
}

}  // namespace
