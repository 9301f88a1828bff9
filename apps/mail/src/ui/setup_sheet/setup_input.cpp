// The sheet's input: keys and text to the focused input, Tab order, Enter,
// presses on inputs and controls, a press outside the card, the wheel.

#include "ui/setup_sheet/setup_sheet.h"

namespace mail {

namespace {

using zarn_ui::Event;
using zarn_ui::EventResult;
using zarn_ui::Key;

constexpr std::size_t kEmail = static_cast<std::size_t>(SetupField::Email);
constexpr std::size_t kPassword = static_cast<std::size_t>(SetupField::Password);

}  // namespace

// Tab order is field index order with the password left out under OAuth, so it holds seven or
// eight indices and always ends with the SMTP port.
std::vector<std::size_t> SetupSheet::focusable_fields() const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < kSetupFieldCount; ++i) {
    if (i == kPassword && form_.auth == AuthKind::OAuth) continue;
    out.push_back(i);
  }
  return out;
}

void SetupSheet::move_focus(std::size_t index, zarn_ui::FocusReason reason) {
  zarn_ui::EventContext ignored;
  // The old input gets FocusOut only when the sheet is open and that input still reports focus;
  // the new input always gets FocusIn, even when index equals focused_.
  if (open_ && focused_ < form_.inputs.size() && form_.inputs[focused_].focused()) {
    form_.inputs[focused_].handle_event(zarn_ui::FocusOut{}, ignored);
  }
  focused_ = index;
  form_.inputs[focused_].handle_event(zarn_ui::FocusIn{reason}, ignored);
}

void SetupSheet::focus_field(std::size_t index) {
  if (index >= kSetupFieldCount) return;
  if (index == kPassword && form_.auth == AuthKind::OAuth) return;
  // Leaving the email input runs autofill with network lookup allowed, after the focus has moved.
  const bool leaves_email = focused_ == kEmail && index != kEmail;
  move_focus(index, zarn_ui::FocusReason::Pointer);
  if (leaves_email) autofill(true);
}

void SetupSheet::focus_step(bool backwards) {
  const std::vector<std::size_t> order = focusable_fields();
  auto it = std::find(order.begin(), order.end(), focused_);
  std::size_t pos = it == order.end() ? 0 : static_cast<std::size_t>(it - order.begin());
  if (it == order.end()) {
    // The focused input left the order (the password under OAuth): go on
    // from where it stood.
    pos = static_cast<std::size_t>(std::lower_bound(order.begin(), order.end(), focused_) -
                                   order.begin());
    if (!backwards) pos = (pos + order.size() - 1) % order.size();
  }
  const std::size_t next =
      order[backwards ? (pos + order.size() - 1) % order.size() : (pos + 1) % order.size()];
  const bool leaves_email = focused_ == kEmail && next != kEmail;
  move_focus(next, zarn_ui::FocusReason::Tab);
  if (leaves_email) autofill(true);
}

EventResult SetupSheet::handle_event(const Event& event, zarn_ui::EventContext& ctx) {
  if (!open_) return EventResult::Ignored;
  if (const auto* key = std::get_if<zarn_ui::KeyPress>(&event)) return handle_key(*key, ctx);
  if (const auto* press = std::get_if<zarn_ui::PointerPress>(&event)) {
    return handle_press(*press, ctx);
  }
  if (const auto* wheel = std::get_if<zarn_ui::Wheel>(&event)) {
    // Line-based wheel deltas become points at kWheelStep each, so 3 lines scroll 120; pixel
    // deltas are used as given.
    const float step =
        wheel->unit == zarn_ui::Wheel::Unit::Lines ? wheel->dy * kWheelStep : wheel->dy;
    scroll_to(scroll_ + step);
    ctx.request_layout = true;
    return EventResult::Handled;
  }
  if (std::holds_alternative<zarn_ui::PointerMove>(event) ||
      std::holds_alternative<zarn_ui::PointerRelease>(event)) {
    // Moves and releases go only to the widget that took the press, even when the pointer is
    // outside it. Clearing pressed_ before forwarding the release ends that capture, while the
    // release itself still arrives.
    if (pressed_ != nullptr) {
      zarn_ui::Widget* target = pressed_;
      if (std::holds_alternative<zarn_ui::PointerRelease>(event)) pressed_ = nullptr;
      target->handle_event(event, ctx);
    }
    return EventResult::Handled;
  }
  if (std::holds_alternative<zarn_ui::TextEvent>(event) ||
      std::holds_alternative<zarn_ui::Preedit>(event) ||
      std::holds_alternative<zarn_ui::KeyRelease>(event)) {
    return to_focused_input(event, ctx);
  }
  // Focus arriving at the sheet lands on its focused input.
  if (std::holds_alternative<zarn_ui::FocusIn>(event)) {
    move_focus(focused_, std::get<zarn_ui::FocusIn>(event).reason);
    return EventResult::Handled;
  }
  if (std::holds_alternative<zarn_ui::FocusOut>(event)) {
    form_.inputs[focused_].handle_event(event, ctx);
    return EventResult::Handled;
  }
  // Any other event is swallowed while the sheet is open.
  return EventResult::Handled;
}

EventResult SetupSheet::handle_key(const zarn_ui::KeyPress& key, zarn_ui::EventContext& ctx) {
  ctx.request_layout = true;
  switch (key.key) {
    case Key::Escape:
      close_setup();
      return EventResult::Handled;
    case Key::Tab:
      focus_step(key.mods.shift);
      return EventResult::Handled;
    case Key::Enter: {
      const std::vector<std::size_t> order = focusable_fields();
      // Enter on the last focusable input, the SMTP port, saves; anywhere else it acts like Tab.
      if (!order.empty() && focused_ == order.back()) {
        save_and_verify();
      } else {
        focus_step(false);
      }
      return EventResult::Handled;
    }
    default:
      return to_focused_input(key, ctx);
  }
}

EventResult SetupSheet::to_focused_input(const Event& event, zarn_ui::EventContext& ctx) {
  zarn_ui::TextInput& input = form_.inputs[focused_];
  input.handle_event(event, ctx);
  // The built-in table, the provider and the sign-in choice follow the
  // address as it is typed; the network waits until focus leaves it.
  if (focused_ == kEmail) autofill(false);
  ctx.request_layout = true;
  return EventResult::Handled;
}

std::optional<std::size_t> SetupSheet::field_at(zarn_ui::Point p) const {
  // Inputs scrolled out of the visible form band do not count, even if their rectangles reach the
  // point.
  if (!geometry_.form.contains(p)) return std::nullopt;
  for (std::size_t i = 0; i < kSetupFieldCount; ++i) {
    if (i == kPassword && form_.auth == AuthKind::OAuth) continue;
    if (geometry_.inputs[i].contains(p)) return i;
  }
  return std::nullopt;
}

zarn_ui::Widget* SetupSheet::control_at(zarn_ui::Point p) {
  std::vector<zarn_ui::Widget*> controls = {&primary_, &cancel_};
  // Remove is hit-tested only in edit mode, and the in-form controls only inside the visible form
  // band; the first match in this order wins.
  if (mode_.edit) controls.push_back(&remove_);
  if (geometry_.form.contains(p)) {
    controls.push_back(&auth_choice_);
    controls.push_back(&imap_tls_);
    controls.push_back(&smtp_tls_);
    if (form_.auth == AuthKind::OAuth) controls.push_back(&oauth_button_);
  }
  for (zarn_ui::Widget* w : controls) {
    if (w->bounds().contains(p)) return w;
  }
  return nullptr;
}

EventResult SetupSheet::handle_press(const zarn_ui::PointerPress& press,
                                     zarn_ui::EventContext& ctx) {
  ctx.request_layout = true;
  if (!geometry_.sheet.contains(press.pos)) {
    close_setup();  // as Cancel
    return EventResult::Handled;
  }
  if (std::optional<std::size_t> field = field_at(press.pos)) {
    // A press on the focused input is captured and forwarded. A press on another input only moves
    // focus there, and the press itself is not forwarded.
    if (*field == focused_) {
      pressed_ = &form_.inputs[*field];
      form_.inputs[*field].handle_event(press, ctx);
    } else {
      focus_field(*field);
    }
    return EventResult::Handled;
  }
  if (zarn_ui::Widget* control = control_at(press.pos)) {
    pressed_ = control;
    control->handle_event(press, ctx);
  }
  return EventResult::Handled;
}

zarn_ui::Widget* SetupSheet::hit_test(zarn_ui::Point p) {
  return open_ && bounds_.contains(p) ? this : nullptr;
}

zarn_ui::CursorShape SetupSheet::cursor(zarn_ui::Point p) const {
  if (field_at(p)) return zarn_ui::CursorShape::IBeam;
  // Only inputs and the three footer buttons change the cursor; the toggles and the sign-in
  // controls keep the arrow.
  for (const zarn_ui::Rect& r : {geometry_.primary, geometry_.cancel, geometry_.remove}) {
    if (r.contains(p)) return zarn_ui::CursorShape::Hand;
  }
  return zarn_ui::CursorShape::Arrow;
}

std::optional<zarn_ui::Rect> SetupSheet::modal_rect() const {
  if (!open_) return std::nullopt;
  return bounds_;
}

std::optional<zarn_ui::Rect> SetupSheet::text_caret_rect() const {
  if (!open_) return std::nullopt;
  // focused_ indexes form_.inputs directly, and from_settings gives every form kSetupFieldCount
  // inputs.
  return form_.inputs[focused_].text_caret_rect();
}

std::optional<zarn_ui::Instant> SetupSheet::next_wake_up() const {
  if (!open_) return std::nullopt;
  return form_.inputs[focused_].next_wake_up();
}

}  // namespace mail
