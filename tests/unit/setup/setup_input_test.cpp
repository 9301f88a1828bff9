// Keyboard order, the TLS toggles and their ports, the sheet's geometry,
// the wheel, and the semantic actions.

#include <gtest/gtest.h>

#include "setup_fixture.h"

namespace {

using mail::AuthKind;
using mail::SetupField;
using setup_test::SheetFixture;
using zarn_ui::Key;
using zarn_ui::SemanticAction;

// Presses Tab eight times, with shift when backwards, recording the focused index after each
// press.
std::vector<std::size_t> tab_walk(SheetFixture& f, bool backwards) {
  std::vector<std::size_t> seen;
  for (int i = 0; i < 8; ++i) {
    f.key(Key::Tab, backwards);
    seen.push_back(f.sheet->focused_field());
  }
  return seen;
}

// Forward from 0 wraps back to 0 after eight presses. A click near the right end of the auth
// choice selects OAuth, which empties the password rect and drops index 3 from both walks.
TEST(SetupInput, TabVisitsTheInputsInOrderAndSkipsThePasswordUnderOAuth) {
  SheetFixture f;
  f.open_add();
  EXPECT_EQ(f.sheet->focused_field(), 0u);
  EXPECT_EQ(tab_walk(f, false), (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 0}));

  f.click(zarn_ui::Point{f.sheet->geometry().auth_choice.right - 10,
                         f.sheet->geometry().auth_choice.center().y});
  ASSERT_EQ(f.sheet->form().auth, AuthKind::OAuth);
  EXPECT_TRUE(f.sheet->input_rect(SetupField::Password).empty());
  EXPECT_EQ(tab_walk(f, false), (std::vector<std::size_t>{1, 2, 4, 5, 6, 7, 0, 1}));
  EXPECT_EQ(tab_walk(f, true), (std::vector<std::size_t>{0, 7, 6, 5, 4, 2, 1, 0}));

  // The focused password leaves the order when OAuth is chosen.
  f.sheet->choose_auth(AuthKind::Password);
  f.sheet->focus_field(3);
  f.sheet->choose_auth(AuthKind::OAuth);
  // With the password focused, choosing OAuth moves focus forward to 4, the IMAP host.
  EXPECT_EQ(f.sheet->focused_field(), 4u);
  // Typed text goes to the focused input.
  f.type("host");
  EXPECT_EQ(f.field(SetupField::ImapHost), "host");
}

// Enter on input 0 moves to 1. On the last input it saves; with nothing filled, validation fails
// on the email first and focus stays at 7.
TEST(SetupInput, EnterMovesOnAndSavesFromTheLastInput) {
  SheetFixture f;
  f.open_add();
  f.key(Key::Enter);
  EXPECT_EQ(f.sheet->focused_field(), 1u);
  f.sheet->focus_field(7);
  f.key(Key::Enter);
  // Nothing filled in: the first problem is the failed result.
  EXPECT_EQ(f.sheet->message(), "Enter a valid email address");
  EXPECT_EQ(f.sheet->focused_field(), 7u);
}

// Leaving the email for another input starts a provider lookup, which stays pending because the
// discover gate is held.
TEST(SetupInput, ClickingAnInputFocusesItAndLeavingTheEmailLooksTheProviderUp) {
  SheetFixture f;
  f.open_add();
  f.click(f.sheet->input_rect(SetupField::Email));
  EXPECT_EQ(f.sheet->focused_field(), 1u);
  EXPECT_TRUE(f.sheet->form().inputs[1].focused());
  f.type("ada@unknown.test");
  f.click(f.sheet->input_rect(SetupField::SmtpHost));
  EXPECT_EQ(f.sheet->focused_field(), 6u);
  EXPECT_FALSE(f.sheet->form().inputs[1].focused());
  EXPECT_TRUE(f.sheet->discovery_pending());
}

// Each toggle flips TLS and sets the matching port: IMAP 143 off, 993 on; SMTP 587 off, 465 on.
// The semantic action flips SMTP TLS off again, giving 587.
TEST(SetupInput, TlsTogglesSwitchThePorts) {
  SheetFixture f;
  f.open_add();
  struct Step {
    zarn_ui::Rect rect;
    SetupField port;
    bool tls;
    std::string text;
  };
  const auto& g = f.sheet->geometry();
  const std::vector<Step> steps = {
      {g.imap_tls, SetupField::ImapPort, false, "143"},
      {g.imap_tls, SetupField::ImapPort, true, "993"},
      {g.smtp_tls, SetupField::SmtpPort, false, "587"},
      {g.smtp_tls, SetupField::SmtpPort, true, "465"},
  };
  for (const Step& s : steps) {
    f.click(s.rect);
    EXPECT_EQ(f.field(s.port), s.text);
    const bool on =
        s.port == SetupField::ImapPort ? f.sheet->form().imap_tls : f.sheet->form().smtp_tls;
    EXPECT_EQ(on, s.tls);
  }
  zarn_ui::SyncContext ctx;
  EXPECT_TRUE(
      f.sheet->perform_semantic_action("mail.setup:smtp-tls", SemanticAction::Activate, "", ctx));
  EXPECT_EQ(f.field(SetupField::SmtpPort), "587");
}

// primary_width must fit each of the three labels at size 13 plus 8 on each side, so the button
// keeps one width while its label changes between idle, finding provider and verifying. The second
// fixture replaces the finding-provider text with a longer one, and value() makes a failed add
// throw.
TEST(SetupInput, ThePrimaryButtonKeepsItsWidthAcrossItsThreeTexts) {
  SheetFixture f;
  f.open_add();
  const auto& m = f.sheet->metrics();
  for (const char* key :
       {"mail-setup-save", "mail-setup-verifying", "mail-setup-finding-provider"}) {
    const std::string label = f.texts.lookup_plain(key);
    EXPECT_NE(label, key);
    EXPECT_GE(m.primary_width, f.text.measure(label, zarn_ui::TextStyle{.size = 13}) + 2 * 8);
  }
  const float idle = f.sheet->geometry().primary.width();
  f.sheet->focus_field(1);
  f.type("ada@unknown.test");
  f.key(Key::Tab);
  ASSERT_EQ(f.sheet->primary_label(), "Finding provider…");
  EXPECT_EQ(f.sheet->geometry().primary.width(), idle);
  f.discover_gate->release();
  ASSERT_TRUE(f.settle());
  f.fill(SetupField::Password, "pw");
  f.sheet->save_and_verify();
  ASSERT_EQ(f.sheet->primary_label(), "Verifying…");
  f.lay_out();
  EXPECT_EQ(f.sheet->geometry().primary.width(), idle);
  // 168 is the least width the button takes with the default texts.
  EXPECT_GE(idle, 168);

  // A larger text scale widens the button for all three texts alike.
  SheetFixture big;
  big.texts
      .add_resource("en-US", "mail-setup-finding-provider = Looking up your provider, please wait…")
      .value();
  big.open_add();
  EXPECT_GT(big.sheet->metrics().primary_width, 168);
}

// In the 1280 by 800 window the 660-wide card is centred, with 26 of padding at the sides and 16
// below the buttons, and needs no scrolling. At width 400 the card shrinks to 352, leaving 48 of
// the width outside it.
TEST(SetupInput, SheetSitsCentredWithinItsLimits) {
  SheetFixture f;
  f.open_add();
  const auto& g = f.sheet->geometry();
  EXPECT_EQ(g.sheet.width(), 660);
  EXPECT_FLOAT_EQ(g.sheet.center().x, 640);
  EXPECT_FLOAT_EQ(g.sheet.center().y, 400);
  EXPECT_FLOAT_EQ(g.primary.left, g.sheet.left + 26);
  EXPECT_FLOAT_EQ(g.cancel.right, g.sheet.right - 26);
  EXPECT_FLOAT_EQ(g.primary.bottom, g.sheet.bottom - 16);
  EXPECT_FLOAT_EQ(g.imap_tls.right, g.sheet.right - 26);
  EXPECT_EQ(g.max_scroll, 0);

  f.width = 400;
  f.lay_out();
  EXPECT_EQ(f.sheet->geometry().sheet.width(), 352);
}

// At height 420 the form overflows by more than one wheel line. One line scrolls 40 and moves
// inputs up by the same amount; 100 lines either way clamp to max_scroll or 0, and a taller window
// clamps a scrolled form on its next layout.
TEST(SetupInput, TheWheelScrollsTheFormBy40PerLineWithinItsOverflow) {
  SheetFixture f;
  f.height = 420;
  f.open_add();
  const float max = f.sheet->geometry().max_scroll;
  ASSERT_GT(max, 40);
  const float email_top = f.sheet->input_rect(SetupField::Email).top;
  f.send(zarn_ui::Wheel{f.sheet->geometry().sheet.center(), 0, 1});
  EXPECT_FLOAT_EQ(f.sheet->scroll_offset(), 40);
  EXPECT_FLOAT_EQ(f.sheet->input_rect(SetupField::Email).top, email_top - 40);
  f.send(zarn_ui::Wheel{f.sheet->geometry().sheet.center(), 0, 100});
  EXPECT_FLOAT_EQ(f.sheet->scroll_offset(), max);
  f.send(zarn_ui::Wheel{f.sheet->geometry().sheet.center(), 0, -100});
  EXPECT_FLOAT_EQ(f.sheet->scroll_offset(), 0);
  // A taller window clamps a scrolled form on the next layout.
  f.send(zarn_ui::Wheel{f.sheet->geometry().sheet.center(), 0, 100});
  f.height = 900;
  f.lay_out();
  EXPECT_EQ(f.sheet->scroll_offset(), 0);
}

// Actions are refused while the sheet is closed. Refused cases: field 8 past the eight inputs, a
// non-numeric field index, Remove in add mode, an unknown id, and the password field for both
// setting and focusing while OAuth is chosen. Each accepted case changes the form as the matching
// key or click would.
TEST(SetupInput, SemanticActionsActLikeKeysAndRefuseWhatTheFormRefuses) {
  SheetFixture f;
  zarn_ui::SyncContext ctx;
  EXPECT_FALSE(
      f.sheet->perform_semantic_action("mail.setup:save", SemanticAction::Activate, "", ctx));
  f.open_add();
  struct Case {
    std::string id;
    SemanticAction action;
    std::string value;
    bool handled;
  };
  const std::vector<Case> cases = {
      {"mail.setup:field:0", SemanticAction::SetValue, "Ada", true},
      {"mail.setup:field:8", SemanticAction::Activate, "", false},
      {"mail.setup:field:x", SemanticAction::Activate, "", false},
      {"mail.setup:remove", SemanticAction::Activate, "", false},  // add mode
      {"mail.setup:auth-oauth", SemanticAction::Activate, "", true},
      {"mail.setup:field:3", SemanticAction::SetValue, "pw", false},  // password under OAuth
      {"mail.setup:field:3", SemanticAction::Focus, "", false},
      {"mail.setup:auth-password", SemanticAction::Activate, "", true},
      {"mail.setup:field:3", SemanticAction::SetValue, "pw", true},
      {"mail.setup:field:2", SemanticAction::Focus, "", true},
      {"mail.setup:unknown", SemanticAction::Activate, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.sheet->perform_semantic_action(c.id, c.action, c.value, ctx), c.handled) << c.id;
  }
  EXPECT_EQ(f.field(SetupField::DisplayName), "Ada");
  EXPECT_EQ(f.field(SetupField::Password), "pw");
  EXPECT_EQ(f.sheet->focused_field(), 2u);

  // Setting the email looks the provider up at once.
  EXPECT_TRUE(f.sheet->perform_semantic_action("mail.setup:field:1", SemanticAction::SetValue,
                                               "ada@unknown.test", ctx));
  EXPECT_TRUE(f.sheet->discovery_pending());

  // The tree reflects the current form: password auth selected, no OAuth sign-in button, IMAP TLS
  // checked, no Remove in add mode, and Save not busy.
  const zarn_ui::AccessNode tree = f.sheet->accessibility();
  EXPECT_EQ(tree.name, "Mail account setup");
  EXPECT_EQ(tree.role, zarn_ui::AccessRole::Dialog);
  ASSERT_NE(tree.find("mail.setup:field:3"), nullptr);
  EXPECT_TRUE(tree.find("mail.setup:auth-password")->selected);
  EXPECT_EQ(tree.find("mail.setup:oauth-sign-in"), nullptr);
  EXPECT_EQ(tree.find("mail.setup:imap-tls")->checked, true);
  EXPECT_EQ(tree.find("mail.setup:remove"), nullptr);
  EXPECT_FALSE(tree.find("mail.setup:save")->busy);

  EXPECT_TRUE(
      f.sheet->perform_semantic_action("mail.setup:cancel", SemanticAction::Activate, "", ctx));
  EXPECT_FALSE(f.sheet->is_open());
}

}  // namespace
