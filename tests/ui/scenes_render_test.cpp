/*
 * Renders every scene listed in the mail launch configuration to a PNG under the build tree and
 * checks that each image has the width and height that scene_size gives for it. A second test
 * reads pixels from the middle half of two renders. The first-run scene must show a large area of
 * the raised surface colour, an accent-coloured button and light text there. The wide shell scene,
 * which has accounts, must show almost none of that raised colour in the same band.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ui/shell/launch_config.h"
#include "ui/shell/scenes.h"
#include "ui_support.h"
#include "zarn_ui/theme.h"

namespace fs = std::filesystem;

namespace {
// Called once per file; creating directories that already exist is harmless, so repeated calls are
// fine.
fs::path out_dir() {
  fs::path dir = fs::path(ZARN_BINARY_DIR) / "tests" / "ui" / "scenes";
  fs::create_directories(dir);
  return dir;
}
}  // namespace

TEST(Scenes, EveryScenesRendersAtItsSize) {
  const auto config = mail::launch_config();
  for (const std::string& scene : config.scenes) {
    const fs::path png = out_dir() / (scene + ".png");
    auto size =
        zarn_ui::launch::render_to_png(config, {scene}, png, std::chrono::milliseconds(200));
    ASSERT_TRUE(size) << scene << ": " << size.error();
    QImage image(QString::fromStdString(png.string()));
    ASSERT_FALSE(image.isNull()) << scene;
    const zarn_ui::Size want = mail::scene_size(scene);
    EXPECT_EQ(image.width(), static_cast<int>(want.width)) << scene;
    EXPECT_EQ(image.height(), static_cast<int>(want.height)) << scene;
  }
}

TEST(Scenes, FirstRunShowsItsCardButtonAndTextOnlyWithoutAccounts) {
  const auto config = mail::launch_config();
  const auto theme = zarn_ui::Theme::dark();
  const fs::path first = out_dir() / "firstrun-check.png";
  ASSERT_TRUE(zarn_ui::launch::render_to_png(config, {"firstrun"}, first));
  QImage image(QString::fromStdString(first.string()));
  // The "Add account" button: a pill of accent colour in the middle band.
  const QRect middle(image.width() / 4, image.height() / 4, image.width() / 2, image.height() / 2);
  EXPECT_GT(ui_support::count_near(image, middle, theme.colors.accent, 12), 2000);
  // Light text (title and body) on the card.
  EXPECT_GT(ui_support::count_near(image, middle, theme.colors.text, 30), 300);
  // The card itself must cover at least 20000 pixels within tolerance 4 of the raised surface
  // colour.
  EXPECT_GT(ui_support::count_near(image, middle, theme.colors.surface_raised, 4), 20000);

  const fs::path wide = out_dir() / "wide-check.png";
  // The band stays the one measured from the first-run image, so both images are checked at the
  // same pixels.
  ASSERT_TRUE(zarn_ui::launch::render_to_png(config, {"wide"}, wide));
  QImage shell(QString::fromStdString(wide.string()));
  // No card in the middle band (the panes' own accents, such as Compose, may show).
  EXPECT_LT(ui_support::count_near(shell, middle, theme.colors.surface_raised, 4), 5000);
}
