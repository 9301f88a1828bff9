// A window with a small widget tree (a button, a switch, a text input and a
// status text) run by the toolkit's own host, which serves it to assistive
// technologies, for the AT-SPI test (access_bridge_test.py). Pressing the
// button counts presses in the status text; the text input has focus from
// the start.

#include <string>

#include "zarn_ui/button.h"
#include "zarn_ui/launch.h"
#include "zarn_ui/painter.h"
#include "zarn_ui/text.h"
#include "zarn_ui/text_input.h"
#include "zarn_ui/toggle.h"

using namespace zarn_ui;

namespace {

// The window's four widgets are listed once in children(), and drawing, hit testing, child_at and
// semantic actions all walk that list in the same order, so a widget added there must also be
// counted in child_count and laid out in apply_layout.
class BridgeTestWindow : public Widget {
 public:
  BridgeTestWindow() {
    send_.with_look(ButtonLook::Primary).with_id("test:send").with_help("Sends the message");
    // A press only increments presses_; status() reads the count when the window is next drawn or
    // asked for its accessibility tree, so the drawn text and the Status node change together.
    send_.on_press([this] { ++presses_; });
    encrypt_.with_id("test:encrypt");
  }

  std::string_view type_name() const override { return "test::BridgeTestWindow"; }
  void sync(SyncContext& ctx) override {
    // The flag limits the focus request to the first sync; without it every sync would pull focus
    // back to the subject input and undo any focus change made from outside.
    if (!focused_once_) {
      focused_once_ = true;
      ctx.focus_request = &subject_;
    }
  }
  void apply_layout(const Rect& bounds, LayoutContext& ctx) override {
    bounds_ = bounds;
    send_.apply_layout(Rect::xywh(20, 20, 80, 30), ctx);
    encrypt_.apply_layout(Rect::xywh(120, 21, 160, 28), ctx);
    subject_.apply_layout(Rect::xywh(20, 60, 300, 30), ctx);
    pin_.apply_layout(Rect::xywh(20, 140, 300, 30), ctx);
  }
  void draw_with_presence(DrawContext& ctx) override {
    Painter& p = ctx.painter;
    p.fill_rect(bounds_, Theme::dark().colors.window);
    // Children are drawn before the status text; the text sits at y 110, between the subject input
    // (60 to 90) and the PIN input (140 to 170), so it overlaps neither.
    for (Widget* w : children()) w->draw(ctx);
    p.text().draw_plain(p, status(), {20, 110}, 13, Theme::dark().colors.text_muted);
  }
  Rect bounds() const override { return bounds_; }
  // Children are asked first, in list order, so a point on a child hits that child; a point inside
  // bounds_ on no child hits the window itself, and a point outside gives nullptr.
  Widget* hit_test(Point p) override {
    for (Widget* w : children()) {
      if (Widget* hit = w->hit_test(p)) return hit;
    }
    return bounds_.contains(p) ? this : nullptr;
  }
  std::size_t child_count() const override { return 4; }
  // Any index of 4 or more gives nullptr instead of indexing past the array.
  Widget* child_at(std::size_t i) override { return i < 4 ? children()[i] : nullptr; }
  AccessNode accessibility() const override {
    AccessNode root(AccessRole::Window, "Bridge test");
    root.with_bounds(bounds_);
    // The tree has five children, not four: the status text is not a widget, so it appears only
    // here as a Status node and is not counted by child_count or child_at.
    root.with_children({send_.accessibility(), encrypt_.accessibility(), subject_.accessibility(),
                        pin_.accessibility(), AccessNode(AccessRole::Status, status())});
    return root;
  }
  bool perform_semantic_action(std::string_view id, SemanticAction action, std::string_view value,
                               SyncContext& ctx) override {
    // The first child that reports handling the action stops the loop; false means no child
    // claimed the id.
    for (Widget* w : children()) {
      if (w->perform_semantic_action(id, action, value, ctx)) return true;
    }
    return false;
  }

 private:
  std::array<Widget*, 4> children() { return {&send_, &encrypt_, &subject_, &pin_}; }
  std::string status() const {
    // For example, before any press it reads "Not sent", and after two presses "Sent 2".
    return presses_ == 0 ? "Not sent" : "Sent " + std::to_string(presses_);
  }

  Button send_{"Send"};
  Toggle encrypt_{"Encrypt", false};
  TextInput subject_ =
      TextInput::local().with_label("Subject").with_id("test:subject").with_initial_value("Hello");
  TextInput pin_ = TextInput::local()
                       .with_kind(InputKind::Password)
                       .with_label("PIN")
                       .with_id("test:pin")
                       .with_initial_value("4711");
  int presses_ = 0;
  bool focused_once_ = false;
  Rect bounds_{};
};

}  // namespace

int main() {
  LaunchConfig config;
  config.app_id = "so.zarn.access-bridge-test";
  config.create = [] { return std::make_unique<BridgeTestWindow>(); };
  config.after_create = [](App& app) { app.set_window_title("Bridge test"); };
  // 400 by 200 holds every laid-out rect; the widest reaches x 320 and the lowest ends at y 170.
  config.window_size = [](const LaunchContext&) { return Size{400, 200}; };
  config.options = {1, 0, 0, 1};  // nothing kept on disk; accessibility bridge on
  run_or_exit(std::move(config));
}
