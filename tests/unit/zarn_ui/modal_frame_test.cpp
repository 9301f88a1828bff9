// The modal frame over a window: it takes all input while open, Escape and a
// press outside close it, and focus goes into it and back.

#include "zarn_ui/modal_frame.h"

#include <gtest/gtest.h>

#include "panel.h"
#include "probe_widget.h"
#include "support/fake_text.h"
#include "zarn_ui/button.h"
#include "zarn_ui/frame_loop.h"

using namespace zarn_ui;
using testing_support::Panel;
using testing_support::ProbeWidget;

namespace {

// Behind: a button and a list (a probe). Over them: a frame whose 200 × 100
// panel, centred in the 400 × 300 window at (100, 100), holds OK and Cancel.
struct Window {
  testing_support::FakeText text;
  Panel root;
  // These count presses on the button behind and on OK, so the tests can show a press reached only
  // the intended side.
  int behind_presses = 0, ok_presses = 0;
  // `closed` records each close reason in order, and `outside` records where each press outside
  // the panel landed.
  std::vector<ModalFrame::CloseReason> closed;
  std::vector<Point> outside;
  Button& behind = root.add(std::make_unique<Button>("Reply"), Rect::xywh(0, 0, 80, 30));
  ProbeWidget& list = root.add(std::make_unique<ProbeWidget>(), Rect::xywh(0, 40, 400, 260));
  // These are declared before frame_widget, so their null initialisers run first and make_frame,
  // called while frame_widget is initialised, then overwrites them. Declared after it, they would
  // be reset to null.
  Button* ok = nullptr;
  Button* cancel = nullptr;
  // With no rectangle, the panel lays the frame out over its own bounds, the whole window. Added
  // last, it is also the first child tried by hit_test.
  ModalFrame& frame_widget = root.add(make_frame());
  FrameLoop loop{root, text, nullptr};

  std::unique_ptr<ModalFrame> make_frame() {
    auto content = std::make_unique<Panel>();
    // The button positions are window coordinates. With the panel at (100, 100) and 200 × 100, OK
    // covers x 110 to 190 and Cancel x 210 to 290, both at y 160 to 190.
    ok = &content->add(std::make_unique<Button>("OK"), Rect::xywh(110, 160, 80, 30));
    cancel = &content->add(std::make_unique<Button>("Cancel"), Rect::xywh(210, 160, 80, 30));
    auto f = std::make_unique<ModalFrame>(std::move(content));
    // A 200 × 100 panel centred in 400 × 300 starts at ((400 − 200) / 2, (300 − 100) / 2) = (100,
    // 100), the rectangle checked first in the tests.
    f->with_title("Discard draft?").with_panel_size({200, 100});
    return f;
  }

  Window() {
    behind.on_press([this] { ++behind_presses; });
    ok->on_press([this] { ++ok_presses; });
    list.can_focus = true;
    frame_widget.on_close([this](ModalFrame::CloseReason r) { closed.push_back(r); });
    frame_widget.on_outside_press([this](Point p) { outside.push_back(p); });
    loop.resize({400, 300});
    frame();
    // Focus starts on the button behind, so the tests can see it move into the frame on open and
    // come back on close.
    loop.set_focus(&behind);
  }
  void frame() {
    loop.run_frame(Clock::now());
    loop.finish_frame();
  }
  // A frame runs after open; the tests check that focus is inside the frame only after this frame.
  void open() {
    frame_widget.open();
    frame();
  }
  // A real click is sent as move, press and release at one point; the move also updates hover.
  void click(Point p) {
    loop.dispatch(PointerMove{.pos = p});
    loop.dispatch(PointerPress{.pos = p});
    loop.dispatch(PointerRelease{.pos = p});
  }
};

// This returns true for any event that carries a position, or for a leave event, so an empty
// result shows that no pointer traffic of any kind reached the widget.
bool saw_pointer(const ProbeWidget& w) {
  for (const Event& e : w.events) {
    if (event_position(e) != nullptr || std::holds_alternative<PointerLeave>(e)) return true;
  }
  return false;
}

}  // namespace

TEST(ModalFrame, PlacesItsPanelAndFocusMovesInWhenItOpensAndBackWhenEscapeClosesIt) {
  Window w;
  EXPECT_EQ(w.frame_widget.panel_rect(), Rect::xywh(100, 100, 200, 100));
  EXPECT_FALSE(w.frame_widget.modal_rect());
  w.open();
  EXPECT_EQ(w.frame_widget.modal_rect(), Rect::xywh(100, 100, 200, 100));
  EXPECT_EQ(w.loop.focused(), w.ok);
  w.loop.dispatch(KeyPress{.key = Key::Tab});
  EXPECT_EQ(w.loop.focused(), w.cancel);
  w.loop.dispatch(KeyPress{.key = Key::Tab});
  // Two Tabs go OK → Cancel → OK, cycling within the frame's two buttons.
  EXPECT_EQ(w.loop.focused(), w.ok);  // Tab stays inside

  EXPECT_EQ(w.loop.dispatch(KeyPress{.key = Key::Escape}), EventResult::Handled);
  EXPECT_FALSE(w.frame_widget.is_open());
  EXPECT_EQ(w.closed, std::vector{ModalFrame::CloseReason::Escape});
  // Focus is back on the button behind only after the next frame runs.
  w.frame();
  EXPECT_EQ(w.loop.focused(), &w.behind);
}

TEST(ModalFrame, APressOutsideThePanelIsADismissingPressThatReachesNothingBehind) {
  Window w;
  w.open();
  // (40, 15) lies inside Reply (0 to 80 by 0 to 30) but outside the panel.
  w.click({40, 15});  // right on the button behind
  EXPECT_EQ(w.behind_presses, 0);
  EXPECT_EQ(w.outside, (std::vector<Point>{{40, 15}}));
  EXPECT_EQ(w.closed, std::vector{ModalFrame::CloseReason::PressOutside});
  EXPECT_FALSE(w.frame_widget.is_open());

  // A frame told to stay open still reports the press.
  w.frame_widget.closes_on_outside_press(false);
  w.open();
  // (20, 250) lies on the list behind (y 40 to 300), outside the panel.
  w.click({20, 250});
  EXPECT_TRUE(w.frame_widget.is_open());
  EXPECT_EQ(w.outside.size(), 2u);
  // The count stays at one, from the first open; the second press is reported but does not close
  // the frame.
  EXPECT_EQ(w.closed.size(), 1u);
  EXPECT_FALSE(saw_pointer(w.list));
}

TEST(ModalFrame, InputOutsideTheOpenPanelNeverReachesTheWidgetsBehind) {
  Window w;
  w.frame_widget.closes_on_outside_press(false);
  w.open();
  w.list.events.clear();
  w.loop.dispatch(PointerMove{.pos = {50, 250}});
  w.loop.dispatch(Wheel{.pos = {50, 250}, .dy = 3});
  w.click({50, 250});
  w.click({40, 15});
  w.loop.dispatch(KeyPress{.key = Key::Enter, .mods = {.ctrl = true}});
  w.loop.dispatch(TextEvent{"r"});
  EXPECT_TRUE(w.list.events.empty());
  EXPECT_EQ(w.behind_presses, 0);
  EXPECT_FALSE(w.behind.hovered());
  // While the frame is open, set_focus refuses widgets behind it and returns false.
  EXPECT_FALSE(w.loop.set_focus(&w.list));
  EXPECT_FALSE(w.loop.set_focus(&w.behind));
  // Nor do keys the panel leaves reach the window's own shortcuts.
  for (const Event& e : w.root.events) {
    EXPECT_FALSE(std::holds_alternative<KeyPress>(e) || std::holds_alternative<TextEvent>(e));
  }

  // Inside the panel, its widgets work as usual.
  w.click({150, 175});
  EXPECT_EQ(w.ok_presses, 1);
}

TEST(ModalFrame, ReadsAsADialogWhileOpenAndForwardsActionsToItsContent) {
  Window w;
  w.ok->with_id("discard.ok");
  SyncContext ctx;
  // While the frame is closed, the action is not forwarded, even though the id exists in its
  // content.
  EXPECT_FALSE(
      w.frame_widget.perform_semantic_action("discard.ok", SemanticAction::Activate, "", ctx));
  w.open();
  const AccessNode node = w.frame_widget.accessibility();
  EXPECT_EQ(node.role, AccessRole::Dialog);
  EXPECT_EQ(node.name, "Discard draft?");
  ASSERT_NE(node.find("discard.ok"), nullptr);
  EXPECT_TRUE(
      w.frame_widget.perform_semantic_action("discard.ok", SemanticAction::Activate, "", ctx));
  EXPECT_EQ(w.ok_presses, 1);
}
