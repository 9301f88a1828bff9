// The litehtml engine drawing the reader's safe page offscreen through the Qt
// painter, and fetching its pictures from a local HTTPS server through the
// image store when, and only when, remote images are allowed.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <condition_variable>
#include <mutex>

#include "picture_serving.h"
#include "servers/https_fixture.h"
#include "ui/reader_page/html_document.h"
#include "zarn_ui/image_store.h"
#include "zarn_ui/qt/qt_image_decoder.h"
#include "zarn_ui/qt/qt_painter.h"
#include "zarn_web/litehtml_engine.h"

using namespace zarn_ui;
using namespace std::chrono_literals;

namespace {

using ui_support::png_base64;
using ui_support::requests_for;
using ui_support::Waker;

constexpr int width = 640, height = 480;
const Rect viewport = Rect::xywh(0, 0, width, height);

// Draws one frame of the engine; false when it did not render.
bool frame(zarn_web::LitehtmlEngine& engine, QImage& canvas) {
  canvas.fill(Qt::black);
  QPainter qp(&canvas);
  static qt::QtTextRenderer text;
  qt::QtPainter painter(qp, text);
  return engine.paint(painter, viewport);
}

void open(zarn_web::LitehtmlEngine& engine, std::string_view body, bool blocked) {
  engine.send(WebSetContentRules{mail::content_rules(blocked)});
  engine.send(WebLoadUrl{1, mail::page_url(body, blocked)});
  engine.send(WebSetViewport{viewport, 1});
}

// The bounding box of pixels close to `colour`; empty when there are none.
QRect pixels_like(const QImage& image, QColor colour, int tolerance = 40) {
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) <= tolerance &&
          std::abs(c.green() - colour.green()) <= tolerance &&
          std::abs(c.blue() - colour.blue()) <= tolerance) {
        box |= QRect(x, y, 1, 1);
      }
    }
  }
  return box;
}

}  // namespace

TEST(WebRender, ANewsletterIsLaidOutAsHtml) {
  const std::string body =
      "<h1>Weekly Digest</h1>"
      "<p>Read <a href=\"https://news.example.com/\">the whole story online</a> today.</p>"
      "<table style=\"width:300px;border:3px solid #ff0000\"><tr><td>Stories</td><td>12</td></tr>"
      "<tr><td>Links</td><td>40</td></tr></table>";
  zarn_web::LitehtmlEngine engine;
  open(engine, body, true);
  QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
  ASSERT_TRUE(frame(engine, canvas));
  if (const char* out = std::getenv("ZARN_WEB_RENDER_PNG")) canvas.save(out);

  // The page's own light background fills its box (not the reader's dark
  // theme, whose light text vanished on senders' white tables).
  EXPECT_EQ(canvas.pixelColor(width - 5, 5), QColor(0xff, 0xff, 0xff));
  // The heading's dark text starts inside the padding (16 on the html and
  // 16 on the body element), at the top.
  const QRect heading = pixels_like(canvas, QColor(0x1f, 0x23, 0x29));
  ASSERT_FALSE(heading.isEmpty());
  EXPECT_GE(heading.left(), 32);
  EXPECT_LE(heading.left(), 36);
  EXPECT_GE(heading.top(), 32);
  EXPECT_LT(heading.top(), 80);
  // The link in the page's link colour, below the heading.
  const QRect link = pixels_like(canvas, QColor(0x1a, 0x5f, 0xd0), 25);
  ASSERT_FALSE(link.isEmpty());
  EXPECT_GT(link.top(), heading.top() + 20);
  EXPECT_GT(link.width(), 100);
  // The table's red border: 300 wide at the left padding, below the link.
  const QRect table = pixels_like(canvas, QColor(255, 0, 0), 30);
  ASSERT_FALSE(table.isEmpty());
  EXPECT_EQ(table.left(), 32);
  EXPECT_NEAR(table.width(), 300, 2);
  EXPECT_GT(table.top(), link.bottom());
  // Its cells' text lies inside the border.
  EXPECT_FALSE(
      pixels_like(canvas.copy(table.adjusted(4, 4, -4, -4)), QColor(0xe6, 0xe8, 0xee)).isEmpty());
}

// With remote images allowed the picture comes from the server and shows;
// the style sheets in the same page are never asked for. Blocked, nothing is.
TEST(WebRender, RemotePicturesComeOnlyWhenAllowedAndStyleSheetsNever) {
  nlohmann::json routes = nlohmann::json::array();
  routes.push_back({{"path", "/pic.png"},
                    {"status", 200},
                    {"body_base64", png_base64(40, 30, QColor(0, 220, 0))},
                    {"content_type", "image/png"}});
  routes.push_back({{"path", "/style.css"},
                    {"status", 200},
                    {"body", "body{background:#00ff00}"},
                    {"content_type", "text/css"}});
  nlohmann::json config = nlohmann::json::object();
  config["routes"] = routes;
  testsupport::HttpsServer server(config);
  const std::string body = "<link rel=\"stylesheet\" href=\"" + server.url("/style.css") +
                           "\"><style>@import url(" + server.url("/imported.css") +
                           ");</style><p>Picture:</p><img src=\"" + server.url("/pic.png") +
                           "\" width=\"40\" height=\"30\">";
  for (const bool blocked : {true, false}) {
    SCOPED_TRACE(blocked ? "blocked" : "allowed");
    Waker waker;
    ImageStoreOptions options;
    options.trusted_pem = server.ca_pem();
    auto store = std::make_shared<ImageStore>(qt::image_decoder(), waker.callback(), options);
    zarn_web::LitehtmlEngine engine({.images = store});
    open(engine, body, blocked);
    QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);

    QRect picture;
    const auto deadline = std::chrono::steady_clock::now() + (blocked ? 1500ms : 10s);
    while (std::chrono::steady_clock::now() < deadline) {
      ASSERT_TRUE(frame(engine, canvas));
      picture = pixels_like(canvas, QColor(0, 220, 0), 20);
      if (!picture.isEmpty()) break;
      waker.sleep(200ms);
    }
    if (blocked) {
      EXPECT_TRUE(picture.isEmpty());
      EXPECT_TRUE(server.requests().empty()) << server.requests().size();
    } else {
      ASSERT_FALSE(picture.isEmpty());
      EXPECT_EQ(picture.width(), 40);
      EXPECT_EQ(picture.height(), 30);
      EXPECT_EQ(requests_for(server, "/pic.png"), 1);
    }
    EXPECT_EQ(requests_for(server, "/style.css"), 0);
    EXPECT_EQ(requests_for(server, "/imported.css"), 0);
  }
}
