// Typing into the composer: one character into a rich body of 5,000 words,
// then the frame it causes (layout and drawing into an offscreen image with
// Qt's painter and shaper). Median and 99th percentile per character are
// reported as counters (milliseconds).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/mail_app.h"
#include "persist/persist.h"
#include "zarn_ui/frame_loop.h"
#include "zarn_ui/qt/qt_painter.h"

namespace {

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// 5,000 words in paragraphs of 100.
std::string five_thousand_words() {
  static const char* words[] = {"plan",   "orbit", "shell", "buffer",  "window",
                                "launch", "notes", "quiet", "spatial", "release"};
  std::string out;
  for (int i = 0; i < 5000; ++i) {
    out += words[i % 10];
    out += (i % 100 == 99) ? "\n" : " ";
  }
  return out;
}

void BM_TypeIntoFiveThousandWords(benchmark::State& state) {
  zarn_ui::qt::QtTextRenderer text;
  auto app = mail::MailApp::create_for_scene("compose");
  app->composer().set_body_text(five_thousand_words());
  app->composer().focus(mail::ComposeField::Body);
  persist::Document replicated("bench");
  zarn_ui::FrameLoop loop(*app, text, &replicated);
  const int w = 1180, h = 820;
  loop.resize({static_cast<float>(w), static_cast<float>(h)});
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  auto frame = [&] {
    loop.run_frame(zarn_ui::Clock::now());
    QPainter qp(&image);
    zarn_ui::qt::QtPainter painter(qp, text);
    loop.paint(painter, zarn_ui::Clock::now());
    loop.finish_frame();
  };
  frame();
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    loop.dispatch(zarn_ui::TextEvent{"a"});
    frame();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_TypeIntoFiveThousandWords)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
