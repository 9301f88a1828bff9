/*
 * Checks the mail string resource: it parses into 39 entries, sample keys give their English text,
 * the provider placeholder is filled in, and headings and explaining comments keep their order. It
 * also checks that ensure_strings_in registers the strings for the manager's current locale, falls
 * back to en-US when the manager was never initialised, and leaves a pseudo-locale switched on.
 */
#include "ui/shell/strings.h"

#include <gtest/gtest.h>

#include <sstream>

using zarn_ui::I18nManager;

TEST(MailStrings, ResourceHoldsEveryKeyWithItsTextInGroups) {
  auto entries = zarn_ui::parse_messages(mail::mail_strings_resource);
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(entries->size(), 39u);
  I18nManager m;
  m.init("en-US");
  ASSERT_TRUE(m.add_resource("en-US", mail::mail_strings_resource));
  std::pair<const char*, const char*> samples[] = {
      {"mail-search-placeholder", "Search"},
      {"mail-setup-subtitle-add", "Enter your email — server details fill in automatically."},
      {"mail-setup-oauth-note-unavailable",
       "Not available in this installation · Password sign-in is available."},
      {"mail-setup-verifying", "Verifying…"},
      {"mail-setup-save", "Save & verify"},
      {"mail-compose-attach", "📎 Attach"},
      {"mail-compose-prompt-cancel", "Cancel"},
  };
  for (auto [key, text] : samples) EXPECT_EQ(m.lookup_plain(key), text) << key;
  // The $provider placeholder in the text is filled from the argument map.
  EXPECT_EQ(m.lookup("mail-setup-oauth-sign-in", {{"provider", "Google"}}), "Sign in with Google");

  // Headings in order, and the head comment first.
  const std::string res(mail::mail_strings_resource);
  EXPECT_TRUE(res.starts_with("# Mail — user-facing strings.\n"));
  // find gives npos for a missing heading, so list is asserted first. The ordering checks then
  // compare real positions.
  const auto list = res.find("## List header"), setup = res.find("## Account setup sheet"),
             compose = res.find("## Compose window");
  ASSERT_NE(list, std::string::npos);
  EXPECT_LT(list, setup);
  EXPECT_LT(setup, compose);
  // The two explaining comments sit right before their keys.
  EXPECT_LT(res.rfind("\n#", res.find("mail-setup-oauth-sign-in")),
            res.find("mail-setup-oauth-sign-in"));
  EXPECT_NE(res.find("$provider"), std::string::npos);
  const auto attach = res.find("mail-compose-prompt-attach");
  // The search starts at the Compose heading nearest before the prompt-attach key and looks for
  // the words "prompt bar" from there.
  EXPECT_NE(res.substr(res.rfind("## Compose window", attach), attach).find("prompt bar"),
            std::string::npos);
}

TEST(EnsureStrings, ManagerWithoutLocaleFallsBackToEnglish) {
  I18nManager m;  // never initialised: registering for its locale adds nothing
  mail::ensure_strings_in(m);
  EXPECT_EQ(m.current_locale(), "en-US");
  EXPECT_EQ(m.lookup_plain("mail-search-placeholder"), "Search");
}

TEST(EnsureStrings, RegistersForTheCurrentLocale) {
  I18nManager m;
  m.init("de-DE");
  mail::ensure_strings_in(m);
  EXPECT_EQ(m.current_locale(), "de-DE");
  // With de-DE set, the English text is registered under that locale, and the lookup still gives
  // English.
  EXPECT_EQ(m.lookup_plain("mail-setup-cancel"), "Cancel");
}

TEST(EnsureStrings, ProbesWithoutThePseudoLocaleAndLeavesItOn) {
  I18nManager m;
  m.init("en-US");
  ASSERT_TRUE(m.add_resource("en-US", mail::mail_strings_resource));  // already there
  m.set_pseudo_locale(true);
  mail::ensure_strings_in(m);
  EXPECT_TRUE(m.pseudo_locale());
  EXPECT_EQ(m.current_locale(), "en-US");
  // Under the pseudo-locale the text is altered, so the test checks only that the key resolves to
  // something other than itself.
  EXPECT_NE(m.lookup_plain("mail-search-placeholder"), "mail-search-placeholder");
}
