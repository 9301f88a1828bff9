// The mail pane drawn through the Qt painter offscreen: the scenes' columns
// in their colours, the newsletter laid out as HTML with its chip, and a row
// swiped by pointer events showing its action strip.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <filesystem>

#include "persist/persist.h"
#include "ui/panes/pane.h"
#include "ui/shell/launch_config.h"
#include "ui/shell/mail_app.h"
#include "ui_support.h"
#include "zarn_ui/frame_loop.h"
#include "zarn_ui/qt/qt_painter.h"
#include "zarn_ui/theme.h"

namespace fs = std::filesystem;

namespace {

const zarn_ui::Theme theme = zarn_ui::Theme::dark();

QImage scene(const std::string& name) {
  const fs::path dir = fs::path(ZARN_BINARY_DIR) / "tests" / "ui" / "pane";
  fs::create_directories(dir);
  const fs::path png = dir / (name + ".png");
  auto size = zarn_ui::launch::render_to_png(mail::launch_config(), {name}, png,
                                             std::chrono::milliseconds(200));
  EXPECT_TRUE(size) << name << ": " << (size ? "" : size.error());
  return QImage(QString::fromStdString(png.string()));
}

// A scene's window driven by events through the frame loop and painted into an image.
struct LiveScene {
  explicit LiveScene(const std::string& name)
      : app(mail::MailApp::create_for_scene(name)), loop(*app, text, &replicated) {
    loop.resize({1280, 800});
    paint();
  }
  void paint() {
    loop.run_frame(zarn_ui::Clock::now());
    image.fill(Qt::black);
    QPainter qp(&image);
    zarn_ui::qt::QtPainter painter(qp, text);
    loop.paint(painter, zarn_ui::Clock::now());
    loop.finish_frame();
  }
  mail::Pane& list() { return static_cast<mail::Pane&>(*app->shell().list()); }

  zarn_ui::qt::QtTextRenderer text;
  std::unique_ptr<mail::MailApp> app;
  persist::Document replicated{"pane-render"};
  zarn_ui::FrameLoop loop;
  QImage image{1280, 800, QImage::Format_ARGB32_Premultiplied};
};

}  // namespace

TEST(PaneRender, WideSceneShowsTheSelectedRowFolderAndReader) {
  const QImage image = scene("wide");
  ASSERT_FALSE(image.isNull());
  // The selected conversation (first row) and the selected folder are highlighted.
  EXPECT_GT(ui_support::count_near(image, QRect(262, 60, 330, 70), theme.colors.selection, 6),
            10000);
  EXPECT_GT(ui_support::count_near(image, QRect(14, 150, 230, 30), theme.colors.selection, 6),
            3000);
  // The reader's subject in light bold text under the toolbar.
  EXPECT_GT(ui_support::count_near(image, QRect(620, 60, 400, 30), theme.colors.text, 40), 300);
  // The Compose pill.
  EXPECT_GT(ui_support::count_near(image, QRect(12, 44, 236, 40), theme.colors.accent, 10), 6000);
}

TEST(PaneRender, HtmlMailIsLaidOutAsHtmlWithTheBlockedContentChip) {
  const QImage image = scene("html_mail");
  ASSERT_FALSE(image.isNull());
  // The newsletter's link colour from the page's style sheet inside the body area.
  EXPECT_GT(
      ui_support::count_near(image, QRect(620, 180, 640, 580), zarn_ui::Color::hex(0x1a5fd0), 30),
      100);
  // The message is drawn on a light page of its own, not on the reader's dark
  // theme (whose light text would vanish on the white tables senders use).
  EXPECT_GT(
      ui_support::count_near(image, QRect(620, 180, 640, 580), zarn_ui::Color::hex(0xffffff), 6),
      640 * 580 / 3);
  // The chip under the body, in the accent colour while remote content is blocked.
  EXPECT_GT(ui_support::count_near(image, QRect(620, 780, 300, 20), theme.colors.accent, 40), 80);
}

TEST(PaneRender, SwipingARowLeftRevealsTheArchiveStripAndReleasingArchivesIt) {
  LiveScene s("wide");
  const auto& regions = s.list().regions();
  const auto row = std::find_if(regions.begin(), regions.end(), [](const mail::Region& r) {
    return r.kind == mail::RegionKind::MessageRow;
  });
  ASSERT_NE(row, regions.end());
  const mail::Uuid id = row->message;
  const zarn_ui::Rect rect = row->rect;
  const zarn_ui::Point p = rect.center();
  s.loop.dispatch(zarn_ui::PointerMove{p});
  s.loop.dispatch(zarn_ui::PointerPress{p});
  s.loop.dispatch(zarn_ui::PointerMove{{p.x - 80, p.y}});
  s.paint();
  const QRect strip(static_cast<int>(rect.right) - 80, static_cast<int>(rect.top) + 4, 78,
                    static_cast<int>(rect.height()) - 8);
  const zarn_ui::Color green = theme.colors.success;
  EXPECT_GT(
      ui_support::count_near(
          s.image, strip,
          zarn_ui::Color{static_cast<std::uint8_t>(green.r * 0.55 + theme.colors.surface.r * 0.45),
                         static_cast<std::uint8_t>(green.g * 0.55 + theme.colors.surface.g * 0.45),
                         static_cast<std::uint8_t>(green.b * 0.55 + theme.colors.surface.b * 0.45)},
          20),
      1500);
  s.loop.dispatch(zarn_ui::PointerRelease{{p.x - 80, p.y}});
  s.paint();
  EXPECT_EQ(s.app->view()->peek().document.get(id)->folder, mail::FolderRole::Archive);
}
