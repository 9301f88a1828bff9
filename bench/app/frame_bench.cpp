// Frame time of the Mail window (sync, layout when asked for, and drawing
// into an offscreen image through Qt's painter and shaper), over the "wide"
// preview scene as it is and with 10,000 more messages in the document (and
// 100,000 in one folder, scrolled, searched and changed); one case changes a message every frame, so the
// list follows a change each time; others scroll the message list with the wheel and type into the
// search field, one event before every frame. Median and 99th percentile are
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

#include "model/record/stable_id.h"
#include "persist/persist.h"
#include "support/frame_times.h"
#include "support/offscreen_main.h"
#include "ui/panes/pane.h"
#include "ui/shell/mail_app.h"
#include "zarn_ui/frame_loop.h"
#include "zarn_ui/qt/qt_painter.h"

namespace {

// `archive_every`: one in that many goes to Archive, the rest to the Inbox
// (0: all to the Inbox). With `replies`, every tenth message answers the
// one before it, so conversations form.
void add_messages(mail::MailApp& app, std::size_t n, std::size_t archive_every, bool replies) {
  auto v = app.view()->borrow();
  const std::int64_t now = v->now_minute;
  for (std::size_t i = 0; i < n; ++i) {
    mail::MessageRecord m;
    const std::string id = "bench-" + std::to_string(i) + "@zarn.example";
    m.message_id = id;
    m.id = mail::stable_message_id(id);
    m.from.email = "sender" + std::to_string(i % 300) + "@zarn.example";
    m.subject = "Thread " + std::to_string(i % 2000) + " about the quarterly plan";
    m.text = "Body of message " + std::to_string(i);
    m.date = now - static_cast<std::int64_t>(i);
    m.folder = archive_every != 0 && i % archive_every == 0 ? mail::FolderRole::Archive
                                                             : mail::FolderRole::Inbox;
    if (replies && i % 10 == 1) m.in_reply_to = "bench-" + std::to_string(i + 1) + "@zarn.example";
    m.read = i % 3 == 0;
    v->document.upsert(std::move(m));
  }
}

// What happens before each frame.
enum class Input { None, ChangeOne, ScrollList, TypeInSearch };

zarn_ui::Point region_centre(mail::MailApp& app, mail::RegionKind kind) {
  auto& list = static_cast<mail::Pane&>(*app.shell().list());
  for (const auto& r : list.regions()) {
    if (r.kind == kind) return r.rect.center();
  }
  return {};
}

void run(benchmark::State& state, std::size_t extra, Input input, std::size_t archive_every = 5,
         bool replies = false) {
  zarn_ui::qt::QtTextRenderer text;
  auto app = mail::MailApp::create_for_scene("wide");
  add_messages(*app, extra, archive_every, replies);
  persist::Document replicated("bench");
  zarn_ui::FrameLoop loop(*app, text, &replicated);
  const int w = 1280, h = 800;
  loop.resize({static_cast<float>(w), static_cast<float>(h)});
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  bench_support::FrameTimes frame_ms;
  const mail::Uuid changing = mail::stable_message_id("bench-1@zarn.example");
  bool read = false;
  loop.run_frame(zarn_ui::Clock::now());
  if (input == Input::TypeInSearch) {
    const zarn_ui::Point field = region_centre(*app, mail::RegionKind::SearchField);
    loop.dispatch(zarn_ui::PointerMove{field});
    loop.dispatch(zarn_ui::PointerPress{field});
    loop.dispatch(zarn_ui::PointerRelease{field});
  }
  const zarn_ui::Point list_centre = region_centre(*app, mail::RegionKind::MessageRow);
  std::size_t step = 0;
  // Typing "thread 1", then deleting it, over and over.
  const std::string typed = "thread 1";
  for (auto _ : state) {
    frame_ms.time([&] {
      if (input == Input::ScrollList) {
        // Down the list and back up, three lines a turn.
        const bool down = (step++ / 200) % 2 == 0;
        loop.dispatch(zarn_ui::Wheel{list_centre, 0, down ? 3.0f : -3.0f});
      } else if (input == Input::TypeInSearch) {
        const std::size_t at = step++ % (2 * typed.size());
        if (at < typed.size()) {
          loop.dispatch(zarn_ui::TextEvent{typed.substr(at, 1)});
        } else {
          zarn_ui::KeyPress back;
          back.key = zarn_ui::Key::Backspace;
          loop.dispatch(back);
        }
      }
      if (input == Input::ChangeOne) {
        auto v = app->view()->borrow();
        v->document.update_read(changing, read = !read);
        v->changed = true;
      }
      loop.run_frame(zarn_ui::Clock::now());
      (void)app->view()->peek().visible_rows();  // what the list draws from
      {
        QPainter qp(&image);
        zarn_ui::qt::QtPainter painter(qp, text);
        loop.paint(painter, zarn_ui::Clock::now());
      }
      loop.finish_frame();
    });
  }
  frame_ms.report(state);
  state.counters["messages"] = static_cast<double>(app->view()->peek().document.len());
}

void BM_WideScene(benchmark::State& state) {
  run(state, 0, Input::None);
}
void BM_WideSceneTenThousandMessages(benchmark::State& state) {
  run(state, 10'000, Input::None);
}
void BM_WideSceneTenThousandMessagesOneChangingPerFrame(benchmark::State& state) {
  run(state, 10'000, Input::ChangeOne);
}
void BM_WideSceneTenThousandMessagesScrollingTheList(benchmark::State& state) {
  run(state, 10'000, Input::ScrollList);
}
void BM_WideSceneTenThousandMessagesTypingInSearch(benchmark::State& state) {
  run(state, 10'000, Input::TypeInSearch);
}
// 100,000 messages, all in the Inbox, some of them replies.
void BM_WideSceneHundredThousandInTheFolder(benchmark::State& state) {
  run(state, 100'000, Input::None, 0, true);
}
void BM_WideSceneHundredThousandInTheFolderOneChangingPerFrame(benchmark::State& state) {
  run(state, 100'000, Input::ChangeOne, 0, true);
}
void BM_WideSceneHundredThousandInTheFolderScrollingTheList(benchmark::State& state) {
  run(state, 100'000, Input::ScrollList, 0, true);
}
void BM_WideSceneHundredThousandInTheFolderTypingInSearch(benchmark::State& state) {
  run(state, 100'000, Input::TypeInSearch, 0, true);
}
BENCHMARK(BM_WideScene)->Unit(benchmark::kMillisecond)->Iterations(500);
BENCHMARK(BM_WideSceneTenThousandMessages)->Unit(benchmark::kMillisecond)->Iterations(500);
BENCHMARK(BM_WideSceneTenThousandMessagesOneChangingPerFrame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK(BM_WideSceneTenThousandMessagesScrollingTheList)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(400);
BENCHMARK(BM_WideSceneTenThousandMessagesTypingInSearch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(160);
BENCHMARK(BM_WideSceneHundredThousandInTheFolder)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_WideSceneHundredThousandInTheFolderOneChangingPerFrame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK(BM_WideSceneHundredThousandInTheFolderScrollingTheList)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(400);
BENCHMARK(BM_WideSceneHundredThousandInTheFolderTypingInSearch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(160);

}  // namespace

int main(int argc, char** argv) {
  return bench_support::run_offscreen_benchmarks(argc, argv);
}
