// Hover help: the tooltip appears only after the pointer rests for the delay,
// on the frame clock, and the loop sleeps until then.

#include <gtest/gtest.h>

#include "panel.h"
#include "recording_painter.h"
#include "support/fake_text.h"
#include "zarn_ui/button.h"
#include "zarn_ui/frame_loop.h"

using namespace zarn_ui;
using testing_support::Panel;

namespace {

// The members are built in declaration order, so both buttons are already in the panel when the
// loop is constructed over it, and t0 is read after that. Only the first button gets help text.
struct Window {
  testing_support::FakeText text;
  Panel root;
  // This spans x 10 to 110 and y 10 to 40, so the pointer at (50, 20) used below rests on it,
  // while (200, 20) lands on the plain button at x 150 to 250.
  Button& archive = root.add(std::make_unique<Button>("Archive"), Rect::xywh(10, 10, 100, 30));
  Button& plain = root.add(std::make_unique<Button>("Plain"), Rect::xywh(150, 10, 100, 30));
  FrameLoop loop{root, text, nullptr};
  // Every frame and paint is given an instant offset from this origin instead of reading the
  // clock, so the delay is measured exactly.
  Instant t0 = Clock::now();

  Window() {
    archive.with_help("Move to the archive (A)");
    loop.resize({400, 300});
    frame(t0);
  }
  void frame(Instant at) {
    loop.run_frame(at);
    loop.finish_frame();
  }
  std::vector<std::string> painted(Instant at) {
    testing_support::RecordingPainter painter;
    loop.paint(painter, at);
    return painter.texts();
  }
  // The search is case-sensitive, so the label "Archive" does not match; only the help text "Move
  // to the archive (A)" contains "archive".
  bool help_painted(Instant at) {
    for (const std::string& s : painted(at)) {
      if (s.find("archive") != std::string::npos) return true;
    }
    return false;
  }
};

// The delay comes from HoverHelp itself, and one millisecond is used to probe just before it ends.
constexpr auto kDelay = HoverHelp::kDelay;
constexpr auto kMs = std::chrono::milliseconds(1);

}  // namespace

TEST(HoverHelp, AppearsOnlyAfterThePointerRestsForTheDelayAndTheLoopSleepsUntilThen) {
  Window w;
  w.loop.dispatch(PointerMove{.pos = {50, 20}});
  EXPECT_TRUE(w.loop.wants_frame());  // one frame to start the wait on the frame clock
  w.frame(w.t0);
  EXPECT_FALSE(w.loop.wants_frame());          // then nothing to do but wait…
  EXPECT_EQ(w.loop.wake_at(), w.t0 + kDelay);  // …until the delay is over
  EXPECT_FALSE(w.help_painted(w.t0));

  // The help is still hidden one millisecond short of the delay and shows at exactly t0 + kDelay,
  // so the boundary is inclusive.
  w.frame(w.t0 + kDelay - kMs);
  EXPECT_FALSE(w.loop.hover_help().visible());
  w.frame(w.t0 + kDelay);
  EXPECT_TRUE(w.loop.hover_help().visible());
  EXPECT_TRUE(w.help_painted(w.t0 + kDelay));
  // Once the help is showing, the loop has no timed wake-up left to report.
  EXPECT_FALSE(w.loop.wake_at());

  // Moving within the button keeps it; a press hides it for good.
  w.loop.dispatch(PointerMove{.pos = {60, 22}});
  EXPECT_TRUE(w.loop.hover_help().visible());
  w.loop.dispatch(PointerPress{.pos = {60, 22}});
  EXPECT_FALSE(w.loop.hover_help().visible());
  EXPECT_TRUE(w.loop.needs_paint());
  w.loop.dispatch(PointerRelease{.pos = {60, 22}});
  // After the release, the pointer still rests on the button, yet frames long past the delay do
  // not bring the help back.
  w.frame(w.t0 + 2 * kDelay);
  w.frame(w.t0 + 4 * kDelay);
  EXPECT_FALSE(w.help_painted(w.t0 + 4 * kDelay));
  EXPECT_FALSE(w.loop.wake_at());
}

TEST(HoverHelp, LeavingKeysAndWidgetsWithoutHelpCancelTheWait) {
  const std::vector<std::pair<std::string, Event>> cancels = {
      {"leave the window", PointerLeave{}},
      {"move onto a button without help", PointerMove{.pos = {200, 20}}},
      {"a key", KeyPress{.key = Key::Down}},
      {"the wheel", Wheel{.pos = {50, 20}, .dy = 1}},
  };
  for (const auto& [name, event] : cancels) {
    // Each cancelling event gets a fresh window, so no case inherits hover state from the one
    // before.
    Window w;
    w.loop.dispatch(PointerMove{.pos = {50, 20}});
    w.frame(w.t0);
    w.loop.dispatch(event);
    w.frame(w.t0 + 2 * kDelay);
    EXPECT_FALSE(w.loop.hover_help().visible()) << name;
    EXPECT_FALSE(w.loop.wake_at()) << name;
  }
}

TEST(HoverHelp, TheTooltipStaysInsideTheWindow) {
  Window w;
  // At 120 × 60, the pointer at (100, 35) sits near the archive button's bottom-right corner, so a
  // tooltip placed at the pointer would run past the window.
  w.loop.resize({120, 60});
  w.frame(w.t0);
  w.loop.dispatch(PointerMove{.pos = {100, 35}});
  w.frame(w.t0);
  w.frame(w.t0 + kDelay);
  testing_support::RecordingPainter painter;
  const auto r = w.loop.hover_help().paint(painter, Rect{0, 0, 120, 60});
  // paint returns the rectangle the tooltip was drawn in, or nothing if it was not drawn;
  // asserting first guards the dereferences below.
  ASSERT_TRUE(r);
  EXPECT_GE(r->left, 0);
  EXPECT_GE(r->top, 0);
  EXPECT_LE(r->right, 120);
}
