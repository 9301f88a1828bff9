/*
 * Checks the top-level mail widget on its own, without the frame harness. Each test builds it from
 * StartupData or through create and create_for_scene, then inspects its children, hit testing,
 * accessibility tree, view state and wake-up deadline. lay_out builds and applies a layout at a
 * given window size with a fake text measurer, and that layout is what fills the narrow, reader
 * and sidebar flags in the view. ScopedEnv points the XDG configuration and data folders at a
 * temporary tree for one scope, so the live start reads and writes accounts only there.
 */
#include "ui/shell/mail_app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "model/accounts/accounts.h"
#include "support/fake_text.h"

namespace fs = std::filesystem;
using namespace zarn_ui;

namespace {

mail::MailAccount sample_account() {
  mail::AccountSettings s;
  s.display_name = "Ada";
  s.email = "ada@example.org";
  s.imap_host = "imap.example.org";
  s.smtp_host = "smtp.example.org";
  s.username = "ada";
  return mail::new_account(s);
}

// A fatal ASSERT here returns only from lay_out, so a failed build skips apply_layout but the
// calling test continues.
void lay_out(mail::MailApp& app, float w, float h) {
  testing_support::FakeText text;
  LayoutContext ctx{text, 1};
  ASSERT_TRUE(app.build_layout(ctx));
  app.apply_layout(Rect{0, 0, w, h}, ctx);
}

// Sets an environment variable for its lifetime, and on destruction restores the earlier value or
// unsets the variable if there was none. It keeps only the name pointer, so the name must outlive
// the object; the tests pass literals.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (saved_)
      ::setenv(name_, saved_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

}  // namespace

TEST(MailApp, FirstRunCoversTheWindowWhileNoAccountExists) {
  mail::MailApp app{mail::StartupData()};
  lay_out(app, 1280, 800);
  EXPECT_TRUE(app.first_run_shown());
  // With no account, the first-run panel is the modal over the whole 1280 by 800 window and the
  // only child, so the centre point hits it.
  EXPECT_EQ(app.modal_rect(), (Rect{0, 0, 1280, 800}));
  EXPECT_EQ(app.child_count(), 1u);
  EXPECT_EQ(app.hit_test({640, 400}), &app.first_run());
  EXPECT_EQ(app.declared_operation_types(), std::vector<std::string>{"mail.operation"});

  const AccessNode tree = app.accessibility();
  EXPECT_EQ(tree.role, AccessRole::Window);
  EXPECT_EQ(tree.name, "Mail");
  ASSERT_EQ(tree.children.size(), 1u);
  EXPECT_EQ(tree.children[0].name, "Welcome to Mail");
  const AccessNode* add = tree.find("mail.add-account");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->name, "Add account");
  EXPECT_EQ(app.first_run().body(), "Add your email account to start reading and sending mail.");
}

TEST(MailApp, WithAnAccountTheShellShowsAndPublishesItsLayout) {
  mail::StartupData data;
  data.accounts.entries.push_back(sample_account());
  mail::MailApp app(std::move(data));
  lay_out(app, 1280, 800);
  EXPECT_FALSE(app.first_run_shown());
  EXPECT_FALSE(app.modal_rect());
  ASSERT_EQ(app.child_count(), 1u);
  EXPECT_EQ(app.child_at(0), &app.shell());
  EXPECT_FALSE(app.view()->peek().narrow);
  EXPECT_TRUE(app.view()->peek().sidebar_shown);

  // At 560 wide, the layout turns narrow and hides both the sidebar and the reader.
  lay_out(app, 560, 860);
  EXPECT_TRUE(app.view()->peek().narrow);
  EXPECT_FALSE(app.view()->peek().reader_shown);
  EXPECT_FALSE(app.view()->peek().sidebar_shown);
}

TEST(MailApp, LiveStartReadsAccountsFromTheConfigurationFolder) {
  // The process id in the folder name keeps parallel test processes apart.
  const fs::path root = fs::temp_directory_path() / ("mail-app-live-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  ScopedEnv xdg("XDG_CONFIG_HOME", root.string());
  ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
  {
    // This first app finds no accounts file, so it shows first run with its storage at the default
    // root under the redirected folders; it is destroyed before the save below.
    auto app = mail::MailApp::create();
    EXPECT_TRUE(app->first_run_shown());
    EXPECT_EQ(app->storage(), mail::StorageLocation::default_root());
  }
  // Saving under the zarn folder of the redirected configuration home is what the second create
  // reads back.
  ASSERT_TRUE(mail::save_accounts({sample_account()}, 0, root / "zarn"));
  auto app = mail::MailApp::create();
  EXPECT_FALSE(app->first_run_shown());
  ASSERT_EQ(app->view()->peek().accounts.entries.size(), 1u);
  EXPECT_EQ(app->view()->peek().accounts.entries[0].settings.email, "ada@example.org");
  fs::remove_all(root);
}

TEST(MailApp, SceneOwnsAFreshSampleFolderAndRemovesItWithItself) {
  fs::path folder;
  {
    auto app = mail::MailApp::create_for_scene("firstrun");
    auto dir = app->storage().folder();
    ASSERT_TRUE(dir);
    folder = *dir;
    const std::string name = folder.filename().string();
    EXPECT_TRUE(name.starts_with("zarn-mail-sample-")) << name;
    // The name is the fixed prefix plus six more characters.
    EXPECT_EQ(name.size(), std::string("zarn-mail-sample-").size() + 6);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(app->compose_format(), mail::ComposeFormat::Html);
  }
  // Destroying the scene app removes its sample folder.
  EXPECT_FALSE(fs::exists(folder));
}

TEST(MailApp, StatusTextClearsThreeAndAHalfSecondsAfterItLastChanged) {
  mail::StartupData data;
  data.accounts.entries.push_back(sample_account());
  mail::MailApp app(std::move(data));
  SyncContext ctx;
  const Instant t0 = Clock::now();
  app.view()->borrow()->status = "Syncing…";
  ctx.now = t0;
  app.sync(ctx);
  EXPECT_FALSE(app.needs_idle_sync()) << "a status line waits for its end without frames";
  EXPECT_EQ(app.next_wake_up(), t0 + std::chrono::milliseconds(3500));
  // Setting the same text again does not count as a change, so the deadline stays at t0 + 3500 ms
  // instead of moving to t0 + 5500 ms.
  app.view()->borrow()->status = "Syncing…";  // the same text again does not extend it
  ctx.now = t0 + std::chrono::seconds(2);
  app.sync(ctx);
  ctx.now = t0 + std::chrono::milliseconds(3500);
  app.sync(ctx);
  EXPECT_FALSE(app.view()->peek().status);
  EXPECT_FALSE(app.next_wake_up());
}

TEST(MailApp, ScenesApplyTheirAdjustments) {
  EXPECT_TRUE(mail::MailApp::create_for_scene("narrow_drawer")->shell().drawer_open());
  EXPECT_TRUE(mail::MailApp::create_for_scene("narrow_detail")->shell().snapped());
  EXPECT_EQ(mail::MailApp::create_for_scene("loading")->view()->peek().status, "Syncing Inbox…");
  EXPECT_EQ(mail::MailApp::create_for_scene("offline")->view()->peek().status,
            "You’re offline · Showing downloaded mail");
  EXPECT_EQ(mail::MailApp::create_for_scene("empty")->view()->peek().document.len(), 0u);
  auto wide = mail::MailApp::create_for_scene("wide");
  // The wide scene loads 15 messages across two accounts and starts with no status.
  EXPECT_EQ(wide->view()->peek().document.len(), 15u);
  EXPECT_EQ(wide->view()->peek().accounts.entries.size(), 2u);
  EXPECT_FALSE(wide->view()->peek().status);
  EXPECT_FALSE(wide->shell().drawer_open());
}
