// Time to load, lay out and draw real pages: the newsletter templates a
// responsive-email framework ships (fetched by scripts/setup into the build
// tree) and the hostile pages of the HTML fuzz corpus, each as it is and
// wrapped in three more tables, at 800 points wide. Each benchmark reports
// whether the page was drawn as a page (rendered=1) or refused (0); the
// slowest of them is the figure that matters.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <variant>

#include "support/offscreen_main.h"
#include "text_codec/base64.h"
#include "zarn_ui/qt/qt_painter.h"
#include "zarn_web/litehtml_engine.h"

namespace {

namespace fs = std::filesystem;

const zarn_ui::Rect viewport = zarn_ui::Rect::xywh(0, 0, 800, 900);

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string wrapped(const std::string& html, int tables) {
  std::string open, close;
  for (int i = 0; i < tables; ++i) {
    open += "<table><tr><td>";
    close += "</td></tr></table>";
  }
  return open + html + close;
}

void load_page(benchmark::State& state, const std::string& html) {
  const std::string url = "data:text/html;charset=utf-8;base64," + text_codec::base64_encode(html);
  QImage canvas(800, 900, QImage::Format_ARGB32_Premultiplied);
  zarn_ui::qt::QtTextRenderer text;
  bool rendered = false;
  std::uint64_t steps = 0;
  for (auto _ : state) {
    zarn_web::LitehtmlEngine engine;
    engine.send(zarn_ui::WebLoadUrl{1, url});
    QPainter qp(&canvas);
    zarn_ui::qt::QtPainter painter(qp, text);
    rendered = engine.paint(painter, viewport);
    for (const auto& r : engine.take_reports())
      if (std::holds_alternative<zarn_ui::WebLoadFailed>(r)) rendered = false;
    benchmark::DoNotOptimize(engine.content_height());
    steps = engine.layout_steps();
  }
  state.counters["rendered"] = rendered ? 1 : 0;
  state.counters["layout_steps"] = static_cast<double>(steps);
  state.counters["page_kb"] = static_cast<double>(html.size()) / 1024;
}

void register_folder(const fs::path& folder, const std::string& label) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().extension() == ".html") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    const std::string html = read(file);
    for (int extra : {0, 3}) {
      const std::string name = label + "/" + file.stem().string() + (extra ? "/in_3_tables" : "");
      benchmark::RegisterBenchmark(
          name.c_str(), [page = wrapped(html, extra)](benchmark::State& s) { load_page(s, page); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* templates = std::getenv("ZARN_TEMPLATE_DIR");
  register_folder(
      templates ? templates : ZARN_BINARY_DIR "/third_party/foundation-emails/templates",
      "template");
  register_folder(ZARN_SOURCE_DIR "/fuzz/html_render/corpus", "fuzz_corpus");
  return bench_support::run_offscreen_benchmarks(argc, argv);
}
