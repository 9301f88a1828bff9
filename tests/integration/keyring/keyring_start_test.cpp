// Mail's own start (MailApp::create) with and without a keyring on the
// session bus: the status line says where passwords are kept, the first
// frame's sync leaves it shown, and the accounts open with their passwords.

#include <gtest/gtest.h>

#include "../app/frames.h"
#include "keyring_fixture.h"
#include "persist/persist.h"
#include "support/fake_text.h"
#include "ui/shell/mail_app.h"
#include "zarn_ui/frame_loop.h"

using namespace keyring_test;

namespace {

class KeyringStart : public KeyringFixture {
 protected:
  void SetUp() override {
    KeyringFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    config = root / "zarn";
    xdg_config.emplace("XDG_CONFIG_HOME", root.string());
    xdg_data.emplace("XDG_DATA_HOME", (root / "data").string());
    auto account = password_account("ann@example.org", "ann's password");
    account.settings.imap_host = "127.0.0.1";  // nothing listens: no mail, no wait
    account.settings.imap_port = 1;
    account.settings.smtp_host = "127.0.0.1";
    account.settings.smtp_port = 1;
    ASSERT_TRUE(mail::save_accounts({account}, 0, config));  // the file vault, as before
  }
  void TearDown() override {
    xdg_data.reset();
    xdg_config.reset();
    KeyringFixture::TearDown();
  }

  // The window's status line after its first frame.
  std::optional<std::string> first_status(mail::MailApp& app) {
    persist::Document replicated("keyring-start");
    testing_support::FakeText text;
    zarn_ui::FrameLoop loop(app, text, &replicated);
    loop.resize({1280, 800});
    app_test::run_until(loop, [] { return true; }, std::chrono::seconds(5));
    return app.view()->peek().status;
  }

  std::optional<ScopedEnv> xdg_config, xdg_data;
};

}  // namespace

TEST_F(KeyringStart, TheFirstStartWithAKeyringMovesThePasswordAndSaysSo) {
  start_keyring();
  auto app = mail::MailApp::create();
  EXPECT_EQ(first_status(*app), "Moved 1 saved password into the keyring");
  EXPECT_EQ(app->view()->peek().accounts.entries.at(0).settings.password, "ann's password");
  EXPECT_TRUE(in_file().empty());
  EXPECT_EQ(in_keyring().at("ann@example.org").password, "ann's password");
}

TEST_F(KeyringStart, WithoutAKeyringMailStartsFromTheFileAndSaysSo) {
  const std::string bytes = file_bytes(accounts::SecretVault::file_in(config));
  auto app = mail::MailApp::create();
  EXPECT_EQ(first_status(*app),
            "The keyring isn't available, so passwords are kept in Mail's own file");
  EXPECT_EQ(app->view()->peek().accounts.entries.at(0).settings.password, "ann's password");
  EXPECT_EQ(file_bytes(accounts::SecretVault::file_in(config)), bytes);
}
