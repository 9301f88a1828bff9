// The composer window drawn through Qt, offscreen: the surface, the typed
// body and a bold line that draws wider than the same line in regular weight.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/composer/composer.h"
#include "ui_support.h"
#include "zarn_ui/qt/qt_painter.h"

namespace {

using zarn_ui::Rect;

// Lays the composer out at 1180 by 820 and draws it into a black image of the same size; layout
// always runs before draw, and the static text renderer is shared by every render in the test.
QImage render(mail::Composer& composer) {
  static zarn_ui::qt::QtTextRenderer text;
  zarn_ui::LayoutContext layout{text};
  composer.layout(Rect::xywh(0, 0, 1180, 820), layout);
  QImage image(1180, 820, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  QPainter qp(&image);
  zarn_ui::qt::QtPainter painter(qp, text);
  zarn_ui::DrawContext ctx{painter};
  composer.draw(ctx);
  return image;
}

// Float edges are truncated to int, so fractional positions lose up to one pixel.
QRect to_q(const Rect& r) {
  return QRect(int(r.left), int(r.top), int(r.width()), int(r.height()));
}

mail::Composer with_line(bool bold) {
  mail::Composer c;
  c.compose_new();
  c.focus(mail::ComposeField::Body);
  // Bold is switched on before the text is typed, so the typed line carries the mark.
  if (bold) c.rich().toggle_style(mail::Mark::Bold);
  c.rich().handle_text("Bold words on the first line");
  c.focus(mail::ComposeField::None);
  return c;
}

TEST(ComposerRender, SurfaceBodyAndBoldText) {
  mail::Composer bold = with_line(true);
  const QImage image = render(bold);
  const zarn_ui::Theme theme = zarn_ui::Theme::dark();
  const Rect window = bold.window();
  // More than a quarter of the window's area must be near the raised surface colour, while the
  // top-left 200 by 100 corner must contain none, so the window does not cover the whole image.
  EXPECT_GT(ui_support::count_near(image, to_q(window), theme.colors.surface_raised, 4),
            int(window.width() * window.height() / 4));
  EXPECT_EQ(ui_support::count_near(image, QRect(0, 0, 200, 100), theme.colors.surface_raised, 4),
            0);

  const QRect body = to_q(*bold.region(mail::ComposeRegion::Body));
  mail::Composer regular = with_line(false);
  const QImage plain = render(regular);
  const auto inked = [&](const QImage& img) {
    // Both renders are cropped to the bold composer's body rect; each gives its first and last
    // inked column at threshold 140, and the bold span must be the wider.
    return ui_support::inked_columns(img.copy(body), 140);
  };
  const auto [bold_first, bold_last] = inked(image);
  const auto [plain_first, plain_last] = inked(plain);
  ASSERT_GT(plain_last, plain_first);
  EXPECT_GT(bold_last - bold_first, plain_last - plain_first);
  image.save(QString::fromStdString(std::string(ZARN_BINARY_DIR) + "/composer_render.png"));
}

}  // namespace
