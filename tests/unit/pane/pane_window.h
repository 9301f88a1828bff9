#pragma once
// The Mail window driven through the toolkit's frame loop without a display:
// events are routed to the panes as a host routes them, and every frame is
// drawn into a painter that records its texts.

#include <chrono>
#include <string>
#include <vector>

#include "ui/panes/pane.h"
#include "unit/app/shell_harness.h"
#include "unit/zarn_ui/recording_painter.h"
#include "zarn_ui/frame_loop.h"

namespace pane_test {

using zarn_ui::Point;

class Window {
 public:
  explicit Window(shell_test::Options options, zarn_ui::Size size = {1280, 800})
      : h(std::move(options)), loop(*h.app, text, &h.replicated) {
    loop.resize(size);
    frame();
  }

  // sync, layout, draw; the texts drawn are kept until the next frame.
  void frame() {
    now += std::chrono::milliseconds(16);
    loop.run_frame(now);
    painter = std::make_unique<testing_support::RecordingPainter>();
    loop.paint(*painter, now);
    loop.finish_frame();
  }

  mail::Pane& pane(mail::PaneMode mode) {
    zarn_ui::NavShell& shell = h.app->shell();
    zarn_ui::Widget* w = mode == mail::PaneMode::Sidebar ? shell.sidebar()
                         : mode == mail::PaneMode::List  ? shell.list()
                                                         : shell.detail();
    return static_cast<mail::Pane&>(*w);
  }
  mail::Pane& list() { return pane(mail::PaneMode::List); }

  // The centre of the first region of `kind` (for a message, of that message).
  Point centre(mail::PaneMode mode, mail::RegionKind kind,
               std::optional<mail::Uuid> message = std::nullopt) {
    for (const auto& r : pane(mode).regions()) {
      if (r.kind == kind && (!message || r.message == *message)) return r.rect.center();
    }
    ADD_FAILURE() << "no region of kind " << static_cast<int>(kind);
    return {};
  }

  void dispatch(const zarn_ui::Event& e) { loop.dispatch(e); }
  void press(Point p, zarn_ui::PointerButton b = zarn_ui::PointerButton::Left) {
    dispatch(zarn_ui::PointerMove{p});
    dispatch(zarn_ui::PointerPress{p, b});
  }
  void move(Point p) { dispatch(zarn_ui::PointerMove{p}); }
  void release(Point p, zarn_ui::PointerButton b = zarn_ui::PointerButton::Left) {
    dispatch(zarn_ui::PointerRelease{p, b});
  }
  void click(Point p) {
    press(p);
    release(p);
  }
  void type(const std::string& s) { dispatch(zarn_ui::TextEvent{s}); }
  void key(zarn_ui::Key k) {
    zarn_ui::KeyPress press;
    press.key = k;
    dispatch(press);
  }

  bool drew(std::string_view s) const {
    const auto& t = painter->texts();
    return std::find(t.begin(), t.end(), s) != t.end();
  }
  // A text drawn whole or elided ("No matching mes…").
  bool drew_start(std::string_view s) const {
    for (const auto& t : painter->texts()) {
      const std::string_view head = std::string_view(t).substr(0, t.find("…"));
      if (head.size() >= 8 && s.starts_with(head)) return true;
    }
    return false;
  }
  std::size_t drawn_count(std::string_view s) const {
    const auto& t = painter->texts();
    return static_cast<std::size_t>(std::count(t.begin(), t.end(), s));
  }

  const mail::MailView& view() const { return h.view(); }

  template <typename T>
  const T* intent() const {
    for (const auto& i : view().intents) {
      if (const T* t = std::get_if<T>(&i.value)) return t;
    }
    return nullptr;
  }

  shell_test::Harness h;
  testing_support::FakeText text;
  zarn_ui::FrameLoop loop;
  std::unique_ptr<testing_support::RecordingPainter> painter;
  zarn_ui::Instant now = zarn_ui::Clock::now();
};

inline mail::Uuid id(const std::string& message_id) {
  return shell_test::message(message_id, 0).id;
}

}  // namespace pane_test
