// `zarn-mail 'mailto:…'` with no Mail running: the launch builds the window
// with the composer filled from each link; a link that cannot be read opens
// nothing and the status line says why.
#include <gtest/gtest.h>

#include "ui/shell/launch_config.h"
#include "ui/shell/mail_app.h"

namespace {

// A fatal ASSERT cannot be used in a function that returns a value, so the cast is checked with
// EXPECT_NE and the test still fails on a non-mail root.
mail::MailApp& as_mail(const zarn_ui::WidgetBox& root) {
  auto* app = dynamic_cast<mail::MailApp*>(root.get());
  EXPECT_NE(app, nullptr);
  return *app;
}

// The launch config registers mailto as its only scheme and supplies both link handlers.
TEST(LaunchLinks, MailHandlesMailtoLinks) {
  const auto config = mail::launch_config();
  EXPECT_EQ(config.url_schemes, std::vector<std::string>{"mailto"});
  EXPECT_TRUE(config.open_links);
  EXPECT_TRUE(config.hand_over_links);
}

TEST(LaunchLinks, AMailtoLinkOpensTheComposerFilled) {
  const auto config = mail::launch_config();
  zarn_ui::LaunchContext ctx;
  ctx.scene = "wide";
  // The To list keeps its comma as written, while the percent escapes in the subject and body are
  // decoded into text.
  ctx.links = {
      "mailto:ada@example.org,grace@example.org?subject=Lunch%3F&body=Noon%20at%20%E2%80%9Cthe"
      "%20usual%E2%80%9D"};
  auto root = config.open_links(ctx);
  ASSERT_TRUE(root);
  mail::MailApp& app = as_mail(root);
  ASSERT_TRUE(app.composer_open());
  EXPECT_EQ(app.composer().field_text(mail::ComposeField::To), "ada@example.org,grace@example.org");
  EXPECT_EQ(app.composer().field_text(mail::ComposeField::Subject), "Lunch?");
  EXPECT_EQ(app.composer().body_text(), "Noon at \u201Cthe usual\u201D");
}

TEST(LaunchLinks, AnUnreadableLinkOpensNothingAndSaysWhy) {
  const auto config = mail::launch_config();
  zarn_ui::LaunchContext ctx;
  ctx.scene = "wide";
  // The body escape makes the link unreadable; a root is still built, and only the composer stays
  // closed.
  ctx.links = {"mailto:ada@example.org?body=%FF"};
  auto root = config.open_links(ctx);
  ASSERT_TRUE(root);
  mail::MailApp& app = as_mail(root);
  EXPECT_FALSE(app.composer_open());
  const std::string status = app.view()->peek().status.value_or("");
  EXPECT_NE(status.find("Could not open the mail link"), std::string::npos) << status;
}

}  // namespace
