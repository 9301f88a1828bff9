// Time to load, lay out and draw a 200 KB newsletter offscreen through the
// Qt painter (a new engine each time: data: URL decoding, bounding the
// markup, parsing, styling, layout at 800 points wide, one viewport drawn),
// and to draw it again once laid out (a frame while nothing changes).

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "newsletter.h"
#include "support/offscreen_main.h"
#include "text_codec/base64.h"
#include "zarn_ui/qt/qt_painter.h"
#include "zarn_web/litehtml_engine.h"

namespace {

const zarn_ui::Rect viewport = zarn_ui::Rect::xywh(0, 0, 800, 900);

std::string newsletter_url() {
  return "data:text/html;charset=utf-8;base64," +
         text_codec::base64_encode(newsletter_html(200u << 10));
}

void BM_LoadLayOutAndDrawNewsletter(benchmark::State& state) {
  const std::string url = newsletter_url();
  QImage canvas(800, 900, QImage::Format_ARGB32_Premultiplied);
  zarn_ui::qt::QtTextRenderer text;
  for (auto _ : state) {
    zarn_web::LitehtmlEngine engine;
    engine.send(zarn_ui::WebLoadUrl{1, url});
    QPainter qp(&canvas);
    zarn_ui::qt::QtPainter painter(qp, text);
    if (!engine.paint(painter, viewport)) state.SkipWithError("the newsletter did not render");
    benchmark::DoNotOptimize(engine.content_height());
  }
  state.counters["page_kb"] = static_cast<double>(url.size()) * 3 / 4 / 1024;
}
BENCHMARK(BM_LoadLayOutAndDrawNewsletter)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RedrawLaidOutNewsletter(benchmark::State& state) {
  QImage canvas(800, 900, QImage::Format_ARGB32_Premultiplied);
  zarn_ui::qt::QtTextRenderer text;
  zarn_web::LitehtmlEngine engine;
  engine.send(zarn_ui::WebLoadUrl{1, newsletter_url()});
  for (auto _ : state) {
    QPainter qp(&canvas);
    zarn_ui::qt::QtPainter painter(qp, text);
    if (!engine.paint(painter, viewport)) state.SkipWithError("the newsletter did not render");
  }
}
BENCHMARK(BM_RedrawLaidOutNewsletter)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
  return bench_support::run_offscreen_benchmarks(argc, argv);
}
