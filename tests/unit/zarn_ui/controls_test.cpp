// Buttons, toggles and segmented controls driven through the frame loop's
// events, without a window system.

#include <gtest/gtest.h>

#include "panel.h"
#include "support/fake_text.h"
#include "zarn_ui/button.h"
#include "zarn_ui/frame_loop.h"
#include "zarn_ui/toggle.h"
#include "zarn_ui/toggle_group.h"

using namespace zarn_ui;
using testing_support::Panel;

namespace {

// A window with two buttons side by side, a toggle and a segmented control:
//   save (0,0)-(100,30)   cancel (120,0)-(220,30)
//   wrap (0,40)-(200,68)  density (0,80)-(300,110), three segments of 100
struct Window {
  // Members are initialised in declaration order, so text and root exist before the adds below use
  // root and before loop binds to both.
  testing_support::FakeText text;
  Panel root;
  int saves = 0, cancels = 0;
  // Each value reported by the toggle's on_change and each index reported by the group's
  // on_change, in order, so tests can check both the count and the sequence.
  std::vector<bool> flips;
  std::vector<std::size_t> choices;
  // add takes the widget's unique_ptr and returns a reference to it, placed at the given
  // rectangle; the rectangles match the layout sketched above.
  Button& save = root.add(std::make_unique<Button>("Save"), Rect::xywh(0, 0, 100, 30));
  Button& cancel = root.add(std::make_unique<Button>("Cancel"), Rect::xywh(120, 0, 100, 30));
  Toggle& wrap =
      root.add(std::make_unique<Toggle>("Wrap lines", false), Rect::xywh(0, 40, 200, 28));
  // Starts with segment 1, "Cosy", selected, which is where the arrow sequence in the ToggleGroup
  // test begins.
  ToggleGroup& density = root.add(
      std::make_unique<ToggleGroup>(std::vector<std::string>{"Compact", "Cosy", "Roomy"}, 1),
      Rect::xywh(0, 80, 300, 30));
  FrameLoop loop{root, text, nullptr};

  // The callbacks capture this, so a Window must stay where it was built; every test constructs
  // one in place. A 400 by 200 size holds all four controls, and one full frame runs before any
  // event is dispatched.
  Window() {
    save.with_look(ButtonLook::Primary).with_id("save").with_help("Saves the draft");
    save.on_press([this] { ++saves; });
    cancel.on_press([this] { ++cancels; });
    wrap.with_id("wrap").on_change([this](bool on) { flips.push_back(on); });
    density.with_id("density").with_label("Density").on_change(
        [this](std::size_t i) { choices.push_back(i); });
    loop.resize({400, 200});
    frame();
  }
  void frame() {
    loop.run_frame(Clock::now());
    loop.finish_frame();
  }
  // Sends a press with no text, so only the key and modifiers can decide what a control does with
  // it.
  void key(Key k, Modifiers mods = {}) { loop.dispatch(KeyPress{.key = k, .mods = mods}); }
  // The move comes first so the pointer is over the target, as it would be for a real click,
  // before the press and release at the same point.
  void click(Point p) {
    loop.dispatch(PointerMove{.pos = p});
    loop.dispatch(PointerPress{.pos = p});
    loop.dispatch(PointerRelease{.pos = p});
  }
};

// The keys that bubbled up to the window.
std::vector<Key> keys_reaching(const Panel& root) {
  std::vector<Key> out;
  for (const Event& e : root.events) {
    if (const auto* k = std::get_if<KeyPress>(&e)) out.push_back(k->key);
  }
  return out;
}

struct Gesture {
  std::string name;
  std::vector<Event> events;
  // How many times on_press is expected to fire for the gesture.
  int presses;
};

}  // namespace

// The press must start inside with the primary button, and the release must land inside. Leaving
// and coming back before releasing still counts.
TEST(Button, ActivatesOnlyOnAPrimaryPressAndReleaseInside) {
  const Point in{50, 15}, out{50, 150};
  const std::vector<Gesture> gestures = {
      {"click", {PointerPress{.pos = in}, PointerRelease{.pos = in}}, 1},
      {"drag out, release outside",
       {PointerPress{.pos = in}, PointerMove{.pos = out}, PointerRelease{.pos = out}},
       0},
      {"drag out and back",
       {PointerPress{.pos = in}, PointerMove{.pos = out}, PointerMove{.pos = in},
        PointerRelease{.pos = in}},
       1},
      {"press outside, release inside", {PointerPress{.pos = out}, PointerRelease{.pos = in}}, 0},
      {"secondary button",
       {PointerPress{.pos = in, .button = PointerButton::Right},
        PointerRelease{.pos = in, .button = PointerButton::Right}},
       0},
  };
  for (const Gesture& g : gestures) {
    // A fresh window for each gesture keeps the press counts and the capture from carrying over
    // between gestures.
    Window w;
    for (const Event& e : g.events) w.loop.dispatch(e);
    EXPECT_EQ(w.saves, g.presses) << g.name;
    EXPECT_FALSE(w.save.pressed()) << g.name;
    EXPECT_EQ(w.loop.pointer_capture(), nullptr) << g.name;
  }
}

TEST(Button, ShowsItselfPressedOnlyWhileThePointerIsOverIt) {
  Window w;
  w.loop.dispatch(PointerMove{.pos = {50, 15}});
  EXPECT_TRUE(w.save.hovered());
  EXPECT_EQ(w.loop.cursor(), CursorShape::Hand);
  w.loop.dispatch(PointerPress{.pos = {50, 15}});
  EXPECT_TRUE(w.save.pressed());
  // Capture stays with save, so the cancel button is not hovered, and save stops showing pressed
  // once the pointer leaves it. The release over cancel then activates neither button.
  w.loop.dispatch(PointerMove{.pos = {170, 15}});  // over the other button, still captured
  EXPECT_FALSE(w.save.pressed());
  EXPECT_FALSE(w.cancel.hovered());
  w.loop.dispatch(PointerRelease{.pos = {170, 15}});
  EXPECT_EQ(w.saves + w.cancels, 0);
}

// The first Tab moves focus to save and still reaches the window. Ctrl+Enter and F5 are not taken
// by the button, so the window sees Tab, Enter and F5 in that order.
TEST(Button, EnterAndSpaceActivateTheFocusedButtonOtherKeysPassOn) {
  Window w;
  w.key(Key::Tab);
  ASSERT_EQ(w.loop.focused(), &w.save);
  EXPECT_TRUE(w.save.has_focus());
  w.key(Key::Enter);
  w.key(Key::Space);
  EXPECT_EQ(w.saves, 2);
  w.key(Key::Enter, {.ctrl = true});  // a chord is the window's
  w.key(Key::F5);
  EXPECT_EQ(w.saves, 2);
  EXPECT_EQ(keys_reaching(w.root), (std::vector<Key>{Key::Tab, Key::Enter, Key::F5}));
  w.key(Key::Tab);
  EXPECT_EQ(w.loop.focused(), &w.cancel);
  EXPECT_FALSE(w.save.has_focus());
  w.key(Key::Space);
  EXPECT_EQ(w.cancels, 1);
  EXPECT_EQ(w.saves, 2);
}

TEST(Button, ADisabledButtonTakesNeitherFocusNorPresses) {
  Window w;
  w.save.set_enabled(false);
  // The pointer stays over the disabled button after the click, yet the cursor stays an arrow.
  w.click({50, 15});
  w.key(Key::Tab);
  EXPECT_EQ(w.loop.focused(), &w.cancel);  // skipped
  w.key(Key::Enter);
  EXPECT_EQ(w.saves, 0);
  EXPECT_EQ(w.cancels, 1);
  EXPECT_EQ(w.loop.cursor(), CursorShape::Arrow);
  EXPECT_TRUE(w.save.accessibility().disabled);
  EXPECT_FALSE(w.loop.perform_semantic_action("save", SemanticAction::Activate, "", Clock::now()));
}

TEST(Button, IsAnAccessibleButtonThatAssistiveTechnologyCanPressAndFocus) {
  Window w;
  const AccessNode node = w.save.accessibility();
  EXPECT_EQ(node.role, AccessRole::Button);
  EXPECT_EQ(node.name, "Save");
  EXPECT_EQ(node.id, "save");
  EXPECT_EQ(node.description, "Saves the draft");
  // The bounds are the rectangle save was added with.
  EXPECT_EQ(node.bounds, Rect::xywh(0, 0, 100, 30));
  EXPECT_TRUE(w.loop.perform_semantic_action("save", SemanticAction::Activate, "", Clock::now()));
  EXPECT_EQ(w.saves, 1);
  EXPECT_TRUE(w.loop.perform_semantic_action("save", SemanticAction::Focus, "", Clock::now()));
  EXPECT_EQ(w.loop.focused(), &w.save);
  EXPECT_TRUE(w.save.accessibility().focused);
  EXPECT_FALSE(
      w.loop.perform_semantic_action("nothing", SemanticAction::Activate, "", Clock::now()));
}

TEST(Button, PreferredWidthFitsItsLabelAndIcon) {
  testing_support::FakeText text;
  Button plain("Send");
  Button longer("Send later");
  Button with_icon("Send");
  with_icon.with_icon(IconKind::Sent);
  const float label = text.measure("Send", {.size = Theme::dark().type.body, .weight = 2});
  // The icon width and gap allow one point less, so rounding in the measured width does not fail
  // the check.
  EXPECT_GE(plain.preferred_width(text), label + 2 * Button::kPadding);
  EXPECT_GT(longer.preferred_width(text), plain.preferred_width(text));
  EXPECT_GE(with_icon.preferred_width(text),
            plain.preferred_width(text) + Button::kIconSide + Button::kIconGap - 1);
}

TEST(Toggle, ClickAndSpaceFlipItAndADragOutDoesNot) {
  Window w;
  // x = 150 lies on the label, far from the toggle's left edge, yet the click still flips it and
  // gives it focus.
  w.click({150, 54});  // on the label: the whole row is the control
  EXPECT_TRUE(w.wrap.on());
  // Pressed inside and released 190 high, outside the row, so the value stays on.
  w.loop.dispatch(PointerPress{.pos = {20, 54}});
  w.loop.dispatch(PointerMove{.pos = {20, 190}});
  w.loop.dispatch(PointerRelease{.pos = {20, 190}});
  EXPECT_TRUE(w.wrap.on());
  ASSERT_EQ(w.loop.focused(), &w.wrap);
  w.key(Key::Space);
  w.key(Key::Enter);  // not a toggle's key
  // The click reported true and Space reported false; Enter passed on to the window.
  EXPECT_EQ(w.flips, (std::vector<bool>{true, false}));
  EXPECT_EQ(keys_reaching(w.root), std::vector<Key>{Key::Enter});

  AccessNode node = w.wrap.accessibility();
  EXPECT_EQ(node.role, AccessRole::Toggle);
  EXPECT_EQ(node.checked, false);
  EXPECT_TRUE(w.loop.perform_semantic_action("wrap", SemanticAction::Activate, "", Clock::now()));
  EXPECT_EQ(w.wrap.accessibility().checked, true);
  // set_on does not call on_change, so the count stays at three, the last being the semantic
  // activate.
  w.wrap.set_on(false);  // the owner's change is not the user's
  EXPECT_EQ(w.flips.size(), 3u);
}

TEST(ToggleGroup, ArrowsMoveTheChoiceWrappingAndHomeEndJump) {
  Window w;
  ASSERT_TRUE(w.loop.set_focus(&w.density));
  // From segment 1: Right gives 2, Right wraps to 0, Left wraps to 2, Up acts like Left and gives
  // 1, Down acts like Right and gives 2, Home gives 0 and End gives 2.
  const std::vector<std::pair<Key, std::size_t>> steps = {
      {Key::Right, 2}, {Key::Right, 0}, {Key::Left, 2}, {Key::Up, 1},
      {Key::Down, 2},  {Key::Home, 0},  {Key::End, 2},
  };
  for (const auto& [k, expected] : steps) {
    w.key(k);
    EXPECT_EQ(w.density.selected(), expected) << static_cast<int>(k);
  }
  EXPECT_EQ(w.choices, (std::vector<std::size_t>{2, 0, 2, 1, 2, 0, 2}));
  w.key(Key::End);  // already there: no change reported
  EXPECT_EQ(w.choices.size(), 7u);
  EXPECT_TRUE(keys_reaching(w.root).empty());  // the arrows stayed with the group
}

TEST(ToggleGroup, AClickChoosesTheSegmentUnderItAndTheGroupReadsAsRadioButtons) {
  Window w;
  // Segments are 100 wide, so x = 50 falls on segment 0.
  w.click({50, 95});
  EXPECT_EQ(w.density.selected(), 0u);
  w.loop.dispatch(PointerPress{.pos = {250, 95}});    // pressed on one segment…
  // Press and release fell on different segments, so neither is chosen and no change is reported.
  w.loop.dispatch(PointerRelease{.pos = {150, 95}});  // …released on another
  EXPECT_EQ(w.density.selected(), 0u);
  EXPECT_EQ(w.choices, (std::vector<std::size_t>{0}));

  const AccessNode group = w.density.accessibility();
  EXPECT_EQ(group.role, AccessRole::RadioGroup);
  EXPECT_EQ(group.name, "Density");
  ASSERT_EQ(group.children.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(group.children[i].role, AccessRole::RadioButton);
    EXPECT_EQ(group.children[i].checked, i == 0);
  }
  EXPECT_EQ(group.children[2].name, "Roomy");
  // "density.2" addresses the third segment by the group's id and the segment's index.
  EXPECT_TRUE(
      w.loop.perform_semantic_action("density.2", SemanticAction::Activate, "", Clock::now()));
  EXPECT_EQ(w.density.selected(), 2u);
}
