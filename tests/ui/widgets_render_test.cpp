// The controls, the modal frame and hover help drawn through the Qt painter
// into an offscreen picture, looked at by regions and colours.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui_support.h"
#include "unit/zarn_ui/panel.h"
#include "zarn_ui/button.h"
#include "zarn_ui/frame_loop.h"
#include "zarn_ui/modal_frame.h"
#include "zarn_ui/qt/qt_painter.h"
#include "zarn_ui/toggle.h"
#include "zarn_ui/toggle_group.h"

using namespace zarn_ui;
using testing_support::Panel;
using ui_support::count_near;

namespace {

const Theme kTheme = Theme::dark();

QRect q(const Rect& r) {
  return QRect(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.width()),
               static_cast<int>(r.height()));
}

// A window of controls, with a modal frame over it (closed until opened):
//   primary, secondary, destructive buttons in the first row
//   a toggle off and one on in the second
//   a three-segment group in the third
struct Window {
  qt::QtTextRenderer text;
  Panel root;
  Button& primary = root.add(std::make_unique<Button>("Send"), Rect::xywh(20, 20, 100, 32));
  Button& secondary = root.add(std::make_unique<Button>("Later"), Rect::xywh(140, 20, 100, 32));
  Button& destructive = root.add(std::make_unique<Button>("Delete"), Rect::xywh(260, 20, 100, 32));
  Toggle& off = root.add(std::make_unique<Toggle>("Off", false), Rect::xywh(20, 70, 120, 28));
  Toggle& on = root.add(std::make_unique<Toggle>("On", true), Rect::xywh(160, 70, 120, 28));
  ToggleGroup& group =
      root.add(std::make_unique<ToggleGroup>(std::vector<std::string>{"Day", "Week", "Month"}, 2),
               Rect::xywh(20, 120, 300, 30));
  ModalFrame& modal = root.add(std::make_unique<ModalFrame>(std::make_unique<Button>("Inside")));
  FrameLoop loop{root, text, nullptr};
  Instant t0 = Clock::now();

  Window() {
    primary.with_look(ButtonLook::Primary).with_help("Send it now");
    destructive.with_look(ButtonLook::Destructive);
    modal.with_panel_size({160, 80});
    loop.resize({400, 300});
    frame(t0);
  }
  void frame(Instant at) {
    loop.run_frame(at);
    loop.finish_frame();
  }
  QImage render(Instant at) {
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter qp(&image);
    qt::QtPainter painter(qp, text);
    loop.paint(painter, at);
    return image;
  }
};

int area(const QRect& r) {
  return r.width() * r.height();
}

}  // namespace

TEST(WidgetsRender, ButtonsFillTheirLookAndCentreTheirLabel) {
  Window w;
  const QImage image = w.render(w.t0);
  const QRect primary = q(w.primary.bounds()), secondary = q(w.secondary.bounds()),
              destructive = q(w.destructive.bounds());
  EXPECT_GT(count_near(image, primary, kTheme.colors.accent, 8), area(primary) / 2);
  EXPECT_GT(count_near(image, destructive, kTheme.colors.error, 8), area(destructive) / 2);
  EXPECT_GT(count_near(image, secondary, kTheme.colors.surface_raised, 4), area(secondary) / 2);
  EXPECT_EQ(count_near(image, secondary, kTheme.colors.accent, 8), 0);

  // The label's ink sits inside the button, about its middle.
  const QImage label = image.copy(secondary);
  const auto [first, last] = ui_support::inked_columns(label, 150);
  ASSERT_LT(first, last);
  EXPECT_NEAR((first + last) / 2.0, secondary.width() / 2.0, 4);
}

TEST(WidgetsRender, PressedAndFocusedButtonsLookDifferent) {
  Window w;
  const QImage rest = w.render(w.t0);
  w.loop.dispatch(PointerMove{.pos = {70, 36}});
  w.loop.dispatch(PointerPress{.pos = {70, 36}});
  const QImage pressed = w.render(w.t0);
  const QRect primary = q(w.primary.bounds());
  EXPECT_LT(count_near(pressed, primary, kTheme.colors.accent, 8),
            count_near(rest, primary, kTheme.colors.accent, 8) / 4);
  w.loop.dispatch(PointerRelease{.pos = {70, 36}});
  // Focused (by the press): a ring of the accent (translucent over the black
  // ground) just above the button.
  const QImage focused = w.render(w.t0);
  const QRect above(primary.left() + 8, primary.top() - 4, primary.width() - 16, 3);
  const Color faded{static_cast<std::uint8_t>(kTheme.colors.accent.r * 0.7f),
                    static_cast<std::uint8_t>(kTheme.colors.accent.g * 0.7f),
                    static_cast<std::uint8_t>(kTheme.colors.accent.b * 0.7f)};
  EXPECT_GT(count_near(focused, above, faded, 40), above.width());
  EXPECT_EQ(count_near(rest, above, faded, 40), 0);
}

TEST(WidgetsRender, TogglesAndTheGroupShowWhatIsChosen) {
  Window w;
  const QImage image = w.render(w.t0);
  EXPECT_GT(count_near(image, q(w.on.track_rect()), kTheme.colors.accent, 8), 200);
  EXPECT_EQ(count_near(image, q(w.off.track_rect()), kTheme.colors.accent, 8), 0);
  for (std::size_t i = 0; i < 3; ++i) {
    const int chosen_ink = count_near(image, q(w.group.segment_rect(i)), kTheme.colors.accent, 8);
    if (i == 2) {
      EXPECT_GT(chosen_ink, area(q(w.group.segment_rect(i))) / 2);
    } else {
      EXPECT_EQ(chosen_ink, 0) << i;
    }
  }
}

TEST(WidgetsRender, AnOpenModalFrameDimsEverythingBehindItsPanel) {
  Window w;
  const QImage before = w.render(w.t0);
  w.modal.open();
  w.frame(w.t0);
  const QImage open = w.render(w.t0);
  const QRect primary = q(w.primary.bounds());
  // The accent of the button behind is no longer there at full strength.
  EXPECT_EQ(count_near(open, primary, kTheme.colors.accent, 8), 0);
  EXPECT_LT(qGray(open.pixel(70, 36)), qGray(before.pixel(70, 36)));
  // The panel, centred, is raised and holds its content.
  const QRect panel = q(w.modal.panel_rect());
  EXPECT_EQ(panel, QRect(120, 110, 160, 80));
  EXPECT_GT(count_near(open, panel, kTheme.colors.surface_raised, 4), area(panel) / 2);
  const auto [first, last] = ui_support::inked_columns(open.copy(panel), 150);
  EXPECT_LT(first, last);  // the content's label
}

TEST(WidgetsRender, HoverHelpIsDrawnOnTopNearThePointerAfterTheDelay) {
  Window w;
  w.loop.dispatch(PointerMove{.pos = {60, 40}});
  w.frame(w.t0);
  const QImage waiting = w.render(w.t0);
  w.frame(w.t0 + HoverHelp::kDelay);
  const QImage shown = w.render(w.t0 + HoverHelp::kDelay);
  // Below the pointer, over the toggles' row: a raised card with text.
  const QRect below(40, 60, 160, 30);
  EXPECT_GT(count_near(shown, below, kTheme.colors.surface_raised, 4),
            count_near(waiting, below, kTheme.colors.surface_raised, 4) + 300);
  const auto [first, last] = ui_support::inked_columns(shown.copy(below), 180);
  EXPECT_LT(first, last);
}
