// Time from a saved message to its page on screen, for the newsletter
// templates a responsive-email framework ships (fetched by scripts/setup into
// the build tree; ZARN_TEMPLATE_DIR points elsewhere). Each template becomes
// a message as a newsletter arrives (multipart/alternative, the HTML part in
// base64), saved to a file; one run reads the file, builds the window and
// draws frames at 960 x 900 until the page is shown. Each benchmark reports
// whether the page was drawn as a page (rendered=1); the slowest is printed
// at the end, the figure that matters.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "text_codec/base64.h"
#include "ui/message_window/open_messages.h"
#include "zarn_ui/frame_loop.h"
#include "zarn_ui/image.h"
#include "zarn_ui/qt/qt_image_decoder.h"
#include "zarn_ui/qt/qt_painter.h"

namespace {

namespace fs = std::filesystem;

// Frame size; the window is resized to it before its first frame.
constexpr int width = 960, height = 900;

// Worst run of the slowest benchmark, filled in by open_and_draw and printed by main after all
// runs; rendered starts true, so an empty record adds no warning.
struct Slowest {
  std::string name;
  double ms = 0;
  bool rendered = true;
};
Slowest slowest;
// Benchmarks whose last run ended without a page; each benchmark adds at most one.
std::size_t not_rendered = 0;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The HTML part is base64 in lines of 76 characters, each ending in CRLF: 200 encoded characters
// become lines of 76, 76 and 48, so the closing boundary starts its own line. The boundary is
// quoted because '=' may not stand unquoted in a MIME parameter.
std::string as_message(const std::string& stem, const std::string& html) {
  std::string b64 = text_codec::base64_encode(html), wrapped;
  for (std::size_t i = 0; i < b64.size(); i += 76) wrapped += b64.substr(i, 76) + "\r\n";
  return "From: Newsletter <news@example.com>\r\n"
         "To: reader@example.net\r\n"
         "Subject: Template " +
         stem +
         "\r\n"
         "Date: Tue, 2 Apr 2024 09:30:00 +0000\r\n"
         "Message-ID: <" +
         stem +
         "@example.com>\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/alternative; boundary=\"=_alt\"\r\n\r\n"
         "--=_alt\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
         "View this newsletter in a browser.\r\n"
         "--=_alt\r\nContent-Type: text/html; charset=utf-8\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n" +
         wrapped + "--=_alt--\r\n";
}

// Each iteration is timed from opening the saved file to the first frame after which the window
// has an HTML presentation and a web area, or to a five-second limit. worst_ms keeps the slowest
// iteration, while rendered keeps only the last iteration's outcome.
void open_and_draw(benchmark::State& state, const std::string& name, const fs::path& file) {
  zarn_ui::qt::QtTextRenderer text;
  zarn_ui::install_shared_text(&text);
  QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
  bool rendered = false;
  double worst_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    zarn_ui::OpenedFiles opened = mail::open_message_window({file});
    // The cast assumes the root opened from a message file is a MessageWindow.
    auto* window = static_cast<mail::MessageWindow*>(opened.root.get());
    zarn_ui::FrameLoop loop(*opened.root, text, nullptr);
    loop.resize({width, height});
    const auto deadline = start + std::chrono::seconds(5);
    do {
      loop.run_frame(zarn_ui::Clock::now());
      QPainter qp(&canvas);
      zarn_ui::qt::QtPainter painter(qp, text);
      loop.paint(painter, zarn_ui::Clock::now());
      loop.finish_frame();
      // Checked after every frame, so timing stops at the first frame that shows the page;
      // otherwise the loop runs the full five seconds.
      rendered = window->html_page().html_presentation() && window->web_rect().has_value();
    } while (!rendered && std::chrono::steady_clock::now() < deadline);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    worst_ms = std::max(worst_ms, ms);
  }
  state.counters["rendered"] = rendered ? 1 : 0;
  // Size of the saved message, which exceeds the template: base64 turns each 3 bytes into 4, and a
  // CRLF follows every 76 characters.
  state.counters["file_kb"] = static_cast<double>(fs::file_size(file)) / 1024;
  if (!rendered) ++not_rendered;
  // Strictly greater, so on a tie the earlier benchmark remains the slowest.
  if (worst_ms > slowest.ms) slowest = {name, worst_ms, rendered};
}

}  // namespace

int main(int argc, char** argv) {
  // Offscreen unless the environment already names a platform, so no display is needed.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  zarn_ui::install_image_decoder(zarn_ui::qt::image_decoder());
  const char* dir = std::getenv("ZARN_TEMPLATE_DIR");
  const fs::path templates =
      dir ? fs::path(dir) : fs::path(ZARN_BINARY_DIR "/third_party/foundation-emails/templates");
  // The process id keeps concurrent runs from sharing a folder of messages.
  const fs::path saved =
      fs::temp_directory_path() / ("mail-open-bench-" + std::to_string(::getpid()));
  fs::create_directories(saved);
  std::vector<fs::path> pages;
  std::error_code ec;
  // With the error code, a missing folder yields no entries instead of throwing; the empty check
  // below then reports it.
  for (const auto& entry : fs::directory_iterator(templates, ec))
    if (entry.path().extension() == ".html") pages.push_back(entry.path());
  std::sort(pages.begin(), pages.end());
  if (pages.empty()) {
    std::cerr << "no templates in " << templates << " (run scripts/setup)\n";
    return 1;
  }
  for (const fs::path& page : pages) {
    const std::string stem = page.stem().string();
    const fs::path file = saved / (stem + ".eml");
    // Messages are written before any benchmark runs, so the writing is never timed.
    std::ofstream(file, std::ios::binary) << as_message(stem, read(page));
    const std::string name = "open_saved/" + stem;
    // name and file are captured by value because the loop's locals end before the benchmarks run.
    benchmark::RegisterBenchmark(
        name.c_str(), [name, file](benchmark::State& s) { open_and_draw(s, name, file); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::cout << "slowest: " << slowest.name << " " << slowest.ms << " ms"
            << (slowest.rendered ? "" : " (not drawn as a page)") << "; " << pages.size()
            << " templates, " << not_rendered << " not drawn as a page\n";
  fs::remove_all(saved);
  return 0;
}
