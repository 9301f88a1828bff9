/*
 * Tests the mail executable's launcher in two ways: the command-line parser, link-scheme detection
 * and file: URL conversion are called directly, and the built binary is run through a shell with
 * DISPLAY and WAYLAND_DISPLAY removed, judged by its exit status, its standard output and the PNG
 * screenshots it writes. Screenshots are checked by their size and by counting pixels near the
 * dark theme's accent colour, over the whole image or the sidebar's top corner. Tests that write
 * files use a folder named after the process id, removed when they finish.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "model/accounts/accounts.h"
#include "ui/shell/scenes.h"
#include "ui_support.h"
#include "zarn_ui/launch.h"
#include "zarn_ui/theme.h"

namespace fs = std::filesystem;

namespace {

struct AppRun {
  // -1 stays when popen fails or the child does not exit normally.
  int status = -1;
  std::string out;
};

// Runs the app with the given environment prefix, capturing standard output.
AppRun run_app(const std::string& env, const std::string& args) {
  // env and args are pasted into the shell line unchanged, so callers quote paths with single
  // quotes themselves; standard error is thrown away.
  const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + env + " '" + ZARN_MAIL_EXE + "' " +
                          args + " 2>/dev/null";
  AppRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int st = ::pclose(p);
  // WEXITSTATUS is only read for a normal exit; a child ended by a signal gives -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

fs::path temp(const std::string& name) {
  // The process id in the name keeps parallel test processes apart; removing first clears anything
  // left by an earlier run.
  fs::path p =
      fs::temp_directory_path() / ("mail-launcher-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

int accent_pixels(const fs::path& png) {
  QImage image(QString::fromStdString(png.string()));
  // Counts accent pixels within 12 over the whole image.
  return ui_support::count_near(image, image.rect(), zarn_ui::Theme::dark().colors.accent, 12);
}

// Accent pixels in the sidebar's top corner, where the panes show Compose.
int compose_pixels(const fs::path& png) {
  QImage image(QString::fromStdString(png.string()));
  // Only the top-left 260 by 120 corner is counted.
  return ui_support::count_near(image, QRect(0, 0, 260, 120), zarn_ui::Theme::dark().colors.accent,
                                12);
}

}  // namespace

TEST(Launcher, ListsTheScenesInOrder) {
  AppRun r = run_app("", "--list-scenes");
  EXPECT_EQ(r.status, 0);
  std::string want;
  // Expected output: each scene name on its own line, in scene_names order, with a trailing
  // newline.
  for (auto s : mail::scene_names) want += std::string(s) + "\n";
  EXPECT_EQ(r.out, want);
}

TEST(Launcher, CommandLineParsing) {
  using zarn_ui::launch::parse_command_line;
  // Both the separate-value form and the "=" form of an option are taken.
  auto cl = parse_command_line({"--scene", "narrow", "--screenshot=out.png"});
  EXPECT_EQ(cl.scene, "narrow");
  EXPECT_EQ(cl.screenshot, "out.png");
  EXPECT_FALSE(cl.error);
  EXPECT_TRUE(parse_command_line({"--scene"}).error);
  EXPECT_TRUE(parse_command_line({"--bogus"}).error);
  EXPECT_TRUE(parse_command_line({"--list-scenes"}).list_scenes);
  // The binary exits with status 2 on an unknown option.
  EXPECT_EQ(run_app("", "--frobnicate").status, 2);
}

// Links of the schemes the application handles are told apart from options
// and from anything else; another scheme, or none, is not a link.
TEST(Launcher, LinksOfTheHandledSchemes) {
  using zarn_ui::launch::link_scheme;
  using zarn_ui::launch::parse_command_line;
  const std::vector<std::string> mailto{"mailto"};
  // Scheme matching ignores case, but each link is kept as typed.
  auto cl = parse_command_line({"--scene", "wide", "mailto:a@example.org", "MAILTO:b@example.org"},
                               mailto);
  EXPECT_FALSE(cl.error);
  EXPECT_EQ(cl.scene, "wide");
  EXPECT_EQ(cl.links, (std::vector<std::string>{"mailto:a@example.org", "MAILTO:b@example.org"}));
  EXPECT_TRUE(cl.files.empty());
  // Without the scheme asked for, or after "--", the argument is a file; a
  // file: URL is its path.
  EXPECT_EQ(parse_command_line({"mailto:a@example.org"}).files,
            std::vector<std::string>{"mailto:a@example.org"});
  // After "--" every argument is a file even if it looks like a link, and http is not an asked-for
  // scheme, so none of these becomes a link.
  auto files = parse_command_line(
      {"http://example.org/", "--", "mailto:odd name.eml", "file:///tmp/a%20b.eml"}, mailto);
  EXPECT_FALSE(files.error);
  EXPECT_TRUE(files.links.empty());
  EXPECT_EQ(files.files, (std::vector<std::string>{"http://example.org/", "mailto:odd name.eml",
                                                   "file:///tmp/a%20b.eml"}));
  // Before "--" a file: URL is turned into its decoded path; after "--" it stays as written.
  EXPECT_EQ(parse_command_line({"file:///tmp/a%20b.eml"}, mailto).files,
            std::vector<std::string>{"/tmp/a b.eml"});

  struct Case {
    const char* text;
    std::optional<std::string> scheme;
  } cases[] = {
      {"mailto:a@example.org", "mailto"}, {"MailTo:", "mailto"},
      {"x-y+z.1:rest", "x-y+z.1"},        {"C:\\mail\\a.eml", std::nullopt},
      {"./mailto:a.eml", std::nullopt},   {"/tmp/mailto:a.eml", std::nullopt},
      {"1abc:x", std::nullopt},           {"message.eml", std::nullopt},
  };
  // The scheme comes back lower-cased; a scheme starting with a digit, a drive-letter path, a path
  // whose colon comes later and a name without a colon give none.
  for (const Case& c : cases) EXPECT_EQ(link_scheme(c.text), c.scheme) << c.text;
}

// A launcher names local files as file: URLs; they are read as their paths.
TEST(Launcher, FileUrlsAreLocalPaths) {
  using zarn_ui::launch::local_path_of_file_url;
  struct Case {
    const char* url;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///home/ada/Saved%20mail/a%C3%A9.eml", "/home/ada/Saved mail/a\xC3\xA9.eml"},
      {"FILE://localhost/tmp/x.eml", "/tmp/x.eml"},
      {"file:/tmp/x.eml", "/tmp/x.eml"},
      {"file://server/share/x.eml", std::nullopt},
      {"file:///tmp/%zz.eml", std::nullopt},
      {"file:///tmp/a%00b.eml", std::nullopt},
      {"file:relative.eml", std::nullopt},
      {"mailto:a@example.org", std::nullopt},
  };
  // Percent escapes are decoded, UTF-8 bytes included; a localhost host is accepted, but another
  // host, a bad or NUL escape and a relative path give none.
  for (const Case& c : cases) EXPECT_EQ(local_path_of_file_url(c.url), c.path) << c.url;
}

// The binary takes a mailto: link: its screenshot shows the composer over
// the scene, so it differs from the scene's own.
TEST(Launcher, AMailtoLinkRendersTheComposerOverTheScene) {
  const fs::path dir = temp("link");
  const fs::path plain = dir / "plain.png", linked = dir / "linked.png";
  // The two runs differ only in the link argument, so any pixel difference comes from it.
  ASSERT_EQ(run_app("", "--scene wide --screenshot '" + plain.string() + "'").status, 0);
  ASSERT_EQ(run_app("", "--scene wide --screenshot '" + linked.string() +
                            "' 'mailto:ada@example.org?subject=Lunch'")
                .status,
            0);
  const QImage a(QString::fromStdString(plain.string()));
  const QImage b(QString::fromStdString(linked.string()));
  ASSERT_FALSE(a.isNull());
  ASSERT_EQ(a.size(), b.size());
  EXPECT_NE(a, b) << "the link opened no composer";
  fs::remove_all(dir);
}

TEST(Launcher, ScreenshotsHaveTheScenesSizeAndThePathIsPrinted) {
  const fs::path dir = temp("shots");
  for (auto [scene, w, h] : {std::tuple{"firstrun", 1100, 780}, std::tuple{"narrow", 560, 860},
                             std::tuple{"bogus", 1280, 800}}) {
    const fs::path png = dir / (std::string(scene) + ".png");
    AppRun r =
        run_app("", std::string("--scene ") + scene + " --screenshot '" + png.string() + "'");
    EXPECT_EQ(r.status, 0) << scene;
    // Standard output is exactly the screenshot's path and a newline.
    EXPECT_EQ(r.out, png.string() + "\n");
    QImage image(QString::fromStdString(png.string()));
    EXPECT_EQ(image.size(), QSize(w, h)) << scene;
  }
  fs::remove_all(dir);
}

TEST(Launcher, WithoutADisplayRendersTheWideSceneIntoTheWorkingFolder) {
  const fs::path dir = temp("headless");
  // With no arguments and no display the binary writes zarn-mail-wide.png into the working folder
  // and prints its path.
  const std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                          ZARN_MAIL_EXE + "' > out.txt 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream printed(dir / "out.txt");
  std::string line;
  std::getline(printed, line);
  EXPECT_EQ(line, (dir / "zarn-mail-wide.png").string());
  EXPECT_EQ(QImage(QString::fromStdString(line)).size(), QSize(1280, 800));
  fs::remove_all(dir);
}

TEST(Launcher, LiveStartShowsFirstRunUntilAnAccountIsStored) {
  const fs::path config = temp("config");
  // Both XDG folders point into an empty temp folder, so the binary starts with no stored account.
  const std::string env = "XDG_CONFIG_HOME='" + config.string() + "' XDG_DATA_HOME='" +
                          (config / "data").string() + "'";
  const fs::path empty_png = config / "empty.png";
  AppRun r = run_app(env, "--screenshot '" + empty_png.string() + "'");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(QImage(QString::fromStdString(empty_png.string())).size(), QSize(1280, 800));
  EXPECT_GT(accent_pixels(empty_png), 2000);  // the "Add account" button
  // Few accent pixels in the sidebar corner: the first-run card is shown, not the panes.
  EXPECT_LT(compose_pixels(empty_png), 500);

  mail::AccountSettings s;
  s.display_name = "Ada";
  s.email = "ada@example.org";
  s.imap_host = "imap.example.org";
  s.smtp_host = "smtp.example.org";
  s.username = "ada";
  // The account is saved under the zarn folder of the XDG config home that the next run is given.
  ASSERT_TRUE(mail::save_accounts({mail::new_account(s)}, 0, config / "zarn"));
  const fs::path account_png = config / "account.png";
  r = run_app(env, "--screenshot '" + account_png.string() + "'");
  ASSERT_EQ(r.status, 0);
  // The panes instead of the card: the sidebar with its Compose button.
  EXPECT_GT(compose_pixels(account_png), 2000);
  fs::remove_all(config);
}
