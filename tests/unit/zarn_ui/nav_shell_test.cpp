/*
 * Checks the three-column navigation shell, whose width, compared against a collapse width, picks
 * between a side-by-side layout and a narrow layout that shows one column plus an optional drawer
 * for the sidebar. It is checked in three ways: directly through apply_layout and handle_event, as
 * the root of a FrameLoop that routes pointer and key input and moves focus, and on chosen
 * frame-clock instants where the sideways shift of each drawing measures the slide animations. The
 * helper fixtures build on one another, each adding a frame loop or timed painting to the plain
 * shell.
 */
#include "zarn_ui/nav_shell.h"

#include <gtest/gtest.h>

#include "probe_widget.h"
#include "recording_painter.h"
#include "support/fake_text.h"
#include "zarn_ui/frame_loop.h"

using namespace zarn_ui;
using testing_support::ProbeWidget;

namespace {
// The probe pointers are taken before ownership moves into the shell. The objects themselves do
// not move, so the pointers stay valid as long as `shell` lives.
struct Shell {
  ProbeWidget *sidebar, *list, *detail;
  std::unique_ptr<NavShell> shell;
  testing_support::FakeText text;
  Shell() {
    auto s = std::make_unique<ProbeWidget>();
    auto l = std::make_unique<ProbeWidget>();
    auto d = std::make_unique<ProbeWidget>();
    sidebar = s.get();
    list = l.get();
    detail = d.get();
    shell = std::make_unique<NavShell>(std::move(l), std::move(d), Theme::dark());
    shell->with_sidebar(std::move(s));
    // With a collapse width of 860, the 1280-wide layouts below are wide and the 560-wide ones
    // narrow.
    shell->set_collapse_width(860);
  }
  // This lays the shell out directly at scale 1, with no frame loop, so state changes show only
  // after another call.
  void layout(float w, float h) {
    LayoutContext ctx{text, 1};
    shell->apply_layout(Rect{0, 0, w, h}, ctx);
  }
};
}  // namespace

TEST(NavShell, WideLayoutPutsThreeColumnsSideBySide) {
  Shell s;
  s.layout(1280, 800);
  EXPECT_FALSE(s.shell->narrow());
  // Rects here are left, top, right, bottom: the sidebar is 260 wide, the list runs from 260 to
  // 600 (340 wide), and the detail takes the remaining 680.
  EXPECT_EQ(s.sidebar->bounds(), (Rect{0, 0, 260, 800}));
  EXPECT_EQ(s.list->bounds(), (Rect{260, 0, 600, 800}));
  EXPECT_EQ(s.detail->bounds(), (Rect{600, 0, 1280, 800}));
  EXPECT_TRUE(s.shell->sidebar_visible());
}

TEST(NavShell, NarrowLayoutShowsOneColumnAndTheDrawerOnRequest) {
  Shell s;
  s.layout(560, 860);
  EXPECT_TRUE(s.shell->narrow());
  EXPECT_EQ(s.list->bounds(), (Rect{0, 0, 560, 860}));
  EXPECT_FALSE(s.shell->detail_rect());
  EXPECT_FALSE(s.shell->sidebar_visible());

  // snap switches the narrow view from the list to the detail; the bounds change only on the next
  // layout.
  s.shell->snap();
  s.layout(560, 860);
  EXPECT_EQ(s.detail->bounds(), (Rect{0, 0, 560, 860}));
  EXPECT_FALSE(s.shell->list_rect());

  s.shell->snap_sidebar();
  s.layout(560, 860);
  ASSERT_TRUE(s.shell->drawer_rect());
  EXPECT_TRUE(s.shell->sidebar_visible());
  // A press on the scrim closes the drawer and reaches no column.
  EventContext ctx;
  // The event is handed to the shell directly, with no frame loop, so what it consumes is visible
  // on the probes.
  s.shell->handle_event(PointerPress{.pos = {550, 400}}, ctx);
  EXPECT_FALSE(s.shell->drawer_open());
  EXPECT_TRUE(s.detail->events.empty());
}

namespace {
// The shell as a window's root, driven through the frame loop.
struct ShellWindow : Shell {
  // The Shell base is built first, so *shell exists when the loop takes it as root.
  FrameLoop loop{*shell, text, nullptr};
  explicit ShellWindow(Size size) {
    loop.resize(size);
    frame();
  }
  void frame() {
    loop.run_frame(Clock::now());
    loop.finish_frame();
  }
};

// This keeps only press, move and release, in arrival order, and drops every other event.
std::vector<std::string> pointer_events(const ProbeWidget& w) {
  std::vector<std::string> out;
  for (const Event& e : w.events) {
    if (std::holds_alternative<PointerPress>(e)) out.push_back("press");
    if (std::holds_alternative<PointerMove>(e)) out.push_back("move");
    if (std::holds_alternative<PointerRelease>(e)) out.push_back("release");
  }
  return out;
}
}  // namespace

TEST(NavShell, PointerEventsGoToTheColumnUnderThePointerUntilRelease) {
  ShellWindow s({1280, 800});
  // (300, 10) is in the list (260 to 600) and (900, 10) is in the detail (600 to 1280).
  s.loop.dispatch(PointerPress{.pos = {300, 10}});
  s.loop.dispatch(PointerMove{.pos = {900, 10}});  // dragged out: still the list's
  s.loop.dispatch(PointerRelease{.pos = {900, 10}});
  s.loop.dispatch(PointerMove{.pos = {900, 10}});  // after release: the detail's
  EXPECT_EQ(pointer_events(*s.list), (std::vector<std::string>{"press", "move", "release"}));
  EXPECT_EQ(pointer_events(*s.detail), (std::vector<std::string>{"move"}));
}

TEST(NavShell, KeysReachTheFocusedColumnAndTabWalksTheVisibleOnes) {
  ShellWindow s({1280, 800});
  for (ProbeWidget* w : {s.sidebar, s.list, s.detail}) {
    w->can_focus = true;
    // The probes ignore keys, so each Tab is left to the loop to move focus.
    w->handles = false;  // Tab is left to the loop
  }
  // With nothing focused, the first Tab lands on the sidebar, the first column.
  s.loop.dispatch(KeyPress{.key = Key::Tab});
  EXPECT_EQ(s.loop.focused(), s.sidebar);
  s.loop.dispatch(KeyPress{.key = Key::Tab});
  EXPECT_EQ(s.loop.focused(), s.list);
  s.list->events.clear();
  s.list->handles = true;
  EXPECT_EQ(s.loop.dispatch(KeyPress{.key = Key::Enter}), EventResult::Handled);
  ASSERT_EQ(s.list->events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<KeyPress>(s.list->events[0]));
  s.list->handles = false;

  // Narrow, only the list shows: Tab stays on it.
  s.loop.resize({560, 860});
  s.frame();
  s.loop.dispatch(KeyPress{.key = Key::Tab});
  EXPECT_EQ(s.loop.focused(), s.list);
}

TEST(NavShell, TheOpenDrawerTakesFocusAndEscapeClosesIt) {
  ShellWindow s({560, 860});
  for (ProbeWidget* w : {s.sidebar, s.list, s.detail}) w->can_focus = true;
  s.sidebar->handles = false;
  s.loop.set_focus(s.list);
  s.shell->snap_sidebar();
  // Opening the drawer does not itself tell the loop anything, so a layout is requested before the
  // frame.
  s.loop.request_layout();
  s.frame();
  EXPECT_EQ(s.loop.focused(), s.sidebar);
  s.loop.dispatch(KeyPress{.key = Key::Tab});
  EXPECT_EQ(s.loop.focused(), s.sidebar);  // nothing else to reach behind the scrim

  EXPECT_EQ(s.loop.dispatch(KeyPress{.key = Key::Escape}), EventResult::Handled);
  EXPECT_FALSE(s.shell->drawer_open());
  // Closing the drawer with Escape requests a layout, and the drawer's rectangle is gone only
  // after the next frame.
  EXPECT_TRUE(s.loop.needs_layout());
  s.frame();
  EXPECT_FALSE(s.shell->drawer_rect());
  EXPECT_EQ(s.loop.focused(), s.list);  // back where it was
}

namespace {

// Records how far each drawing is shifted sideways.
class ShiftPainter : public testing_support::RecordingPainter {
 public:
  void translate(float dx, float) override { shifts.push_back(dx); }
  std::vector<float> shifts;
};

// Like the frame-loop window, but every frame and paint runs at an instant given by the test.
// draws counts how many times a probe was drawn during one paint.
struct TimedShell : Shell {
  FrameLoop loop{*shell, text, nullptr};
  Instant t0 = Clock::now();
  explicit TimedShell(Size size) {
    loop.resize(size);
    frame(t0);
  }
  void frame(Instant at) {
    loop.run_frame(at);
    loop.finish_frame();
  }
  std::vector<float> paint(Instant at) {
    ShiftPainter painter;
    loop.paint(painter, at);
    return painter.shifts;
  }
  int draws(const ProbeWidget& w, Instant at) {
    const int before = w.draws;
    paint(at);
    return w.draws - before;
  }
};

// Half the slide duration, the midpoint of every animation checked below.
constexpr auto kHalf = NavShell::kSlide / 2;

}  // namespace

TEST(NavShell, SnappingSlidesTheColumnsOnTheFrameClockAndEndsAtTheTarget) {
  TimedShell s({560, 860});
  s.shell->snap();
  s.loop.request_layout();
  s.frame(s.t0);
  // The published layout is already the target…
  EXPECT_EQ(s.shell->detail_rect(), (Rect{0, 0, 560, 860}));
  EXPECT_FALSE(s.shell->list_rect());
  EXPECT_EQ(s.detail->bounds(), (Rect{0, 0, 560, 860}));
  // …while both columns are drawn on their way, the detail coming in from
  // the right and the list leaving to the left.
  EXPECT_TRUE(s.shell->needs_animation_frame());
  EXPECT_TRUE(s.loop.wants_frame());
  const std::vector<float> halfway = s.paint(s.t0 + kHalf);
  ASSERT_EQ(halfway.size(), 2u);
  // The detail's shift lies strictly between 0 and 560, and the list sits one window width to its
  // left; for example, a detail at 280 puts the list at −280.
  EXPECT_GT(halfway[0], 0);  // the detail, still partly off to the right
  EXPECT_LT(halfway[0], 560);
  EXPECT_NEAR(halfway[1], halfway[0] - 560, 0.01);  // the list, right beside it
  EXPECT_EQ(s.draws(*s.list, s.t0 + kHalf), 1);
  // The column on its way out takes no input.
  s.loop.dispatch(PointerPress{.pos = {10, 10}});
  s.loop.dispatch(PointerRelease{.pos = {10, 10}});
  // Neither the press nor the release reached the list, although (10, 10) is where it is still
  // being drawn.
  EXPECT_TRUE(s.list->events.empty());

  s.frame(s.t0 + NavShell::kSlide);
  EXPECT_FALSE(s.shell->needs_animation_frame());
  EXPECT_FALSE(s.shell->sliding());
  EXPECT_TRUE(s.paint(s.t0 + NavShell::kSlide).empty());  // nothing shifted: at rest
  EXPECT_EQ(s.draws(*s.list, s.t0 + NavShell::kSlide), 0);
  s.loop.request_layout();
  s.frame(s.t0 + NavShell::kSlide);
  // After a fresh layout once the slide has ended, the list is left with empty bounds.
  EXPECT_TRUE(s.list->bounds().empty());
}

TEST(NavShell, TheDrawerSlidesInAndOutAndTurningBackStartsWhereItIs) {
  TimedShell s({560, 860});
  s.shell->snap_sidebar();
  s.loop.request_layout();
  s.frame(s.t0);
  ASSERT_TRUE(s.shell->drawer_rect());
  const float width = s.shell->drawer_rect()->width();
  const std::vector<float> opening = s.paint(s.t0 + kHalf);
  ASSERT_EQ(opening.size(), 1u);
  // The shift is between −width and 0: the drawer comes in from the left and is partway in.
  EXPECT_LT(opening[0], 0);
  EXPECT_GT(opening[0], -width);

  // Closed halfway in: it goes back out from where it was, not from fully open.
  s.loop.dispatch(KeyPress{.key = Key::Escape});
  s.frame(s.t0 + kHalf);
  EXPECT_FALSE(s.shell->drawer_rect());
  EXPECT_FALSE(s.shell->sidebar_visible());
  const std::vector<float> closing = s.paint(s.t0 + kHalf);
  ASSERT_EQ(closing.size(), 1u);
  // Turning back starts within a pixel of where the opening had got to.
  EXPECT_NEAR(closing[0], opening[0], 1);
  // Twenty milliseconds before the closing slide ends, it still asks for frames.
  s.frame(s.t0 + kHalf + NavShell::kSlide - std::chrono::milliseconds(20));
  EXPECT_TRUE(s.shell->needs_animation_frame());
  s.frame(s.t0 + kHalf + NavShell::kSlide);
  EXPECT_FALSE(s.shell->needs_animation_frame());
  EXPECT_EQ(s.draws(*s.sidebar, s.t0 + kHalf + NavShell::kSlide), 0);
}

TEST(NavShell, ResizingOrTheFirstLayoutMovesColumnsAtOnce) {
  TimedShell s({560, 860});
  s.shell->snap();
  // Snapping and resizing in the same layout move the columns at once, with no slide.
  s.loop.resize({600, 860});  // snapped and resized in one layout
  s.frame(s.t0);
  EXPECT_FALSE(s.shell->needs_animation_frame());
  EXPECT_EQ(s.detail->bounds(), (Rect{0, 0, 600, 860}));

  // The wide layout already shows both list and detail, so snapping leaves nothing to slide.
  ShellWindow wide({1280, 800});  // wide: snapping changes nothing to slide
  wide.shell->snap();
  wide.loop.request_layout();
  wide.frame();
  EXPECT_FALSE(wide.shell->needs_animation_frame());
}

TEST(NavShell, TheNarrowNavigationControlGoesBackOrOpensTheDrawer) {
  Shell s;
  s.layout(1280, 800);
  EXPECT_FALSE(s.shell->nav_control_rect()) << "the wide layout shows every column";
  s.layout(560, 860);
  ASSERT_TRUE(s.shell->nav_control_rect());
  const Rect control = *s.shell->nav_control_rect();
  // The control lies within the space the shell reserves for it at the left.
  EXPECT_LE(control.right, NavShell::nav_control_reserve);
  // Hit-testing the control returns the shell itself, so presses on it go to the shell rather than
  // a column.
  EXPECT_EQ(s.shell->hit_test(control.center()), s.shell.get());
  EXPECT_EQ(s.shell->hover_help(control.center()), "Show folders");

  EventContext ctx;
  // The press is built positionally: first the position, then the button.
  PointerPress press{control.center(), PointerButton::Left};
  EXPECT_EQ(s.shell->handle_event(press, ctx), EventResult::Handled);
  // The press alone does not move any column; the drawer shows as open after the next layout.
  s.layout(560, 860);
  EXPECT_TRUE(s.shell->drawer_open());
  s.shell->close_drawer();

  s.shell->snap();
  s.layout(560, 860);
  EXPECT_EQ(s.shell->hover_help(control.center()), "Back to the list");
  EXPECT_EQ(s.shell->handle_event(press, ctx), EventResult::Handled);
  s.layout(560, 860);
  EXPECT_FALSE(s.shell->snapped());
  EXPECT_TRUE(s.shell->list_rect());
  // A press elsewhere is the columns' business.
  PointerPress elsewhere{{300, 400}, PointerButton::Left};
  EXPECT_EQ(s.shell->handle_event(elsewhere, ctx), EventResult::Ignored);
}
