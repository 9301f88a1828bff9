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

#include "persist/persist.h"
#include "support/frame_times.h"
#include "support/offscreen_main.h"
#include "ui/shell/mail_app.h"
#include "zarn_ui/frame_loop.h"
#include "zarn_ui/qt/qt_painter.h"

namespace {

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
  bench_support::FrameTimes ms;
  for (auto _ : state) {
    ms.time([&] {
      loop.dispatch(zarn_ui::TextEvent{"a"});
      frame();
    });
  }
  ms.report(state);
}
BENCHMARK(BM_TypeIntoFiveThousandWords)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

int main(int argc, char** argv) {
  return bench_support::run_offscreen_benchmarks(argc, argv);
}
