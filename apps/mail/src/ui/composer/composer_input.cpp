// Pointer and keys in the composer window: moving and resizing it, its
// controls, the fields and the body.
#include <algorithm>

#include "text_codec/ascii.h"
#include "ui/composer/composer.h"
#include "ui/composer/composer_metrics.h"
#include "ui/view/commands.h"
#include "zarn_ui/clipboard.h"

namespace mail {

using zarn_ui::EventResult;
using zarn_ui::Point;
using zarn_ui::Rect;

namespace {

// Either the ctrl or the command flag makes a shortcut, so the same letter works whichever of the
// two keys the keyboard reports.
bool is_command(const zarn_ui::Modifiers& mods) {
  return mods.ctrl || mods.command;
}

}  // namespace

// Carries out the action of a pressed control region, and also serves the Send shortcut from
// handle_key. Every branch ends in touched(), even the ones that do nothing, such as the title bar
// and prompt field, whose presses handle_press deals with itself.
void Composer::press(ComposeRegion kind, ComposerHost& host) {
  switch (kind) {
    case ComposeRegion::Send:
      send_draft(host);
      break;
    case ComposeRegion::Save:
      save_to_drafts(host);
      break;
    case ComposeRegion::Discard:
      close_composer();
      break;
    case ComposeRegion::Close:
      dismiss(host);
      break;
    case ComposeRegion::Attach:
      open_attach_picker(host);
      break;
    case ComposeRegion::CcBcc:
      toggle_cc_bcc();
      break;
    case ComposeRegion::From:
      next_sender();
      break;
    case ComposeRegion::Format:
      toggle_format();
      break;
    case ComposeRegion::Dock:
      toggle_docked();
      break;
    case ComposeRegion::Bold:
    case ComposeRegion::Italic:
    case ComposeRegion::Underline:
      if (format_ == ComposeFormat::Html) {
        // The region's number minus 14 picks the Mark, so Bold, Italic and Underline must keep the
        // same order as the marks they set. In plain text these buttons do nothing.
        rich_.toggle_style(static_cast<Mark>(static_cast<std::uint8_t>(kind) - 14));
      }
      break;
    case ComposeRegion::Heading1:
    case ComposeRegion::Heading2:
    case ComposeRegion::Bullet:
    case ComposeRegion::Numbered:
    case ComposeRegion::Quote: {
      if (format_ != ComposeFormat::Html) break;
      const auto k = static_cast<std::uint8_t>(kind);
      // Numbers up to 18 are the two headings, and Bullet, Numbered and Quote map onto consecutive
      // BlockKinds starting two places in. The level is 2 for Heading2, 1 for Heading1 and 0 for
      // lists and quotes.
      const BlockKind block =
          k <= 18 ? BlockKind::Heading : static_cast<BlockKind>(k - 19 + 2);  // 19 → Bulleted
      rich_.set_block(block, kind == ComposeRegion::Heading2 ? 2 : (k <= 18 ? 1 : 0));
      break;
    }
    case ComposeRegion::Link:
      if (format_ == ComposeFormat::Html) open_link_prompt();
      break;
    case ComposeRegion::PromptAdd:
      apply_prompt();
      break;
    case ComposeRegion::PromptCancel:
      close_prompt();
      break;
    case ComposeRegion::To:
    case ComposeRegion::Cc:
    case ComposeRegion::Bcc:
    case ComposeRegion::Subject:
    case ComposeRegion::Body:
      // handle_press takes these regions itself and also forwards the press or places the caret; a
      // press that reaches here only moves focus.
      focus(field_of(kind));
      break;
    case ComposeRegion::TitleBar:
    case ComposeRegion::PromptField:
      break;
  }
  touched();
}

// Returns a bit set of the edges a point lies near, within the window grown by kResizeGrip. Zero
// means the point is outside that band or well inside. For example, with the window's left at 100
// and a grip of 8, x from 92 to below 108 sets kLeft; a corner sets two bits.
std::uint8_t Composer::edges_at(Point p) const {
  const Rect grip = window_.inset(-kResizeGrip);
  if (!grip.contains(p)) return 0;
  std::uint8_t edges = 0;
  if (p.x < window_.left + kResizeGrip) edges |= kLeft;
  if (p.x >= window_.right - kResizeGrip) edges |= kRight;
  if (p.y < window_.top + kResizeGrip) edges |= kTop;
  if (p.y >= window_.bottom - kResizeGrip) edges |= kBottom;
  return edges;
}

// Works from the rect and point captured at the press, not from the last move, so small steps do
// not add up. A move keeps the size and clamps the corner inside available_; the max keeps the
// range valid when the window is wider than the area. A resize clamps each dragged edge between
// the area's border and the opposite edge less the minimum size. Called only while drag_ holds a
// value.
void Composer::drag_to(Point p) {
  const float dx = p.x - drag_->start.x;
  const float dy = p.y - drag_->start.y;
  Rect r = drag_->from;
  const Rect& a = available_;
  if (drag_->edges == 0) {
    const float left = std::clamp(r.left + dx, a.left, std::max(a.left, a.right - r.width()));
    const float top = std::clamp(r.top + dy, a.top, std::max(a.top, a.bottom - r.height()));
    window_ = Rect::xywh(left, top, r.width(), r.height());
  } else {
    // The minimums shrink to the area, so a small area is never asked for more than it has.
    const float min_w = std::min(kMinWidth, a.width());
    const float min_h = std::min(kMinHeight, a.height());
    if (drag_->edges & kLeft) r.left = std::clamp(r.left + dx, a.left, r.right - min_w);
    if (drag_->edges & kRight) r.right = std::clamp(r.right + dx, r.left + min_w, a.right);
    if (drag_->edges & kTop) r.top = std::clamp(r.top + dy, a.top, r.bottom - min_h);
    if (drag_->edges & kBottom) r.bottom = std::clamp(r.bottom + dy, r.top + min_h, a.bottom);
    window_ = r;
  }
  // Any manual move or resize undocks the window; placed_ stays set, so the next layout clamps
  // rather than re-places it.
  docked_ = false;
  relayout_ = true;
  touched();
}

EventResult Composer::handle_press(const zarn_ui::PointerPress& press, zarn_ui::EventContext& ctx,
                                   ComposerHost& host) {
  // Presses with other buttons are swallowed rather than passed on.
  if (press.button != zarn_ui::PointerButton::Left) return EventResult::Handled;
  // The grips are tested before the regions, so a press in the band just inside the border resizes
  // even over a field or the title bar.
  if (const std::uint8_t edges = edges_at(press.pos); edges != 0) {
    drag_ = Drag{edges, press.pos, window_};
    return EventResult::Handled;
  }
  const std::optional<HitRegion> hit = region_at(press.pos);
  if (!hit) return EventResult::Handled;
  switch (hit->kind) {
    case ComposeRegion::TitleBar:
      // Edges of 0 mark a move rather than a resize.
      drag_ = Drag{0, press.pos, window_};
      break;
    case ComposeRegion::To:
    case ComposeRegion::Cc:
    case ComposeRegion::Bcc:
    case ComposeRegion::Subject: {
      const ComposeField f = field_of(hit->kind);
      focus(f);
      // The input also gets the press so it can set its caret.
      input(f)->handle_event(press, ctx);
      break;
    }
    case ComposeRegion::PromptField:
      if (prompt_) prompt_->handle_event(press, ctx);
      break;
    case ComposeRegion::Body:
      focus(ComposeField::Body);
      body().place_caret(press.pos.x, press.pos.y, press.mods.shift);
      // Later pointer moves extend the body selection until the release.
      selecting_body_ = true;
      break;
    default:
      press_control(hit->kind, host);
      break;
  }
  // Keeps any layout request already made and adds one when the press changed something that needs
  // relayout, such as docking.
  ctx.request_layout = ctx.request_layout || relayout_;
  return EventResult::Handled;
}

void Composer::press_control(ComposeRegion kind, ComposerHost& host) {
  press(kind, host);
}

bool Composer::handle_body_key(const zarn_ui::KeyPress& key) {
  RichDocument& doc = body();
  const bool command = is_command(key.mods);
  if (command && key.key == zarn_ui::Key::Character) {
    const std::string letter = text_codec::to_lower(key.text);
    zarn_ui::Clipboard& clipboard = zarn_ui::shared_clipboard();
    if (letter == "c" || letter == "x") {
      if (doc.has_selection()) {
        clipboard.set_text(doc.selected_text());
        if (letter == "x") doc.delete_selection();
      }
      return true;
    }
    if (letter == "v") {
      if (auto pasted = clipboard.text()) doc.handle_text(*pasted);
      return true;
    }
    // Plain text has no marks.
    if (format_ == ComposeFormat::PlainText && (letter == "b" || letter == "i" || letter == "u")) {
      return true;
    }
  }
  return doc.handle_key(key, command);
}

EventResult Composer::handle_key(const zarn_ui::KeyPress& key, zarn_ui::EventContext& ctx,
                                 ComposerHost& host) {
  // While the link prompt has focus it takes every key: Enter applies, Escape closes, and any
  // other key edits its text. None of them reach the shortcuts below.
  if (prompt_ && prompt_->focused()) {
    if (key.key == zarn_ui::Key::Enter) {
      apply_prompt();
    } else if (key.key == zarn_ui::Key::Escape) {
      close_prompt();
    } else {
      prompt_->handle_event(key, ctx);
    }
    return EventResult::Handled;
  }
  // Control (or Command) and Enter sends, from any field.
  if (std::ranges::any_of(command_info(Command::Send).keys,
                          [&](const KeyBinding& k) { return key_matches(k, key); })) {
    press(ComposeRegion::Send, host);
    return EventResult::Handled;
  }
  // Escape closes an open prompt first; only when there is no prompt does it dismiss the composer.
  if (key.key == zarn_ui::Key::Escape) {
    if (prompt_) {
      close_prompt();
    } else {
      dismiss(host);
    }
    return EventResult::Handled;
  }
  // Tab cycles through To, Cc and Bcc when shown, Subject and Body, wrapping at both ends. From a
  // field not in the list, such as None, Tab goes to To and Shift+Tab to Body. For example, with
  // Cc/Bcc hidden, Shift+Tab from To gives (0+4-1)%4 = 3, which is Body.
  if (key.key == zarn_ui::Key::Tab) {
    std::vector<ComposeField> order{ComposeField::To};
    if (cc_bcc_shown_) order.insert(order.end(), {ComposeField::Cc, ComposeField::Bcc});
    order.insert(order.end(), {ComposeField::Subject, ComposeField::Body});
    auto at = std::find(order.begin(), order.end(), focus_);
    std::size_t i = at == order.end() ? 0 : static_cast<std::size_t>(at - order.begin());
    i = key.mods.shift ? (i + order.size() - 1) % order.size()
                       : (at == order.end() ? 0 : (i + 1) % order.size());
    focus(order[i]);
    return EventResult::Handled;
  }
  // The result of handle_body_key is ignored; the composer counts every key as handled.
  if (focus_ == ComposeField::Body) {
    handle_body_key(key);
  } else if (zarn_ui::TextInput* in = input(focus_)) {
    in->handle_event(key, ctx);
  }
  return EventResult::Handled;
}

EventResult Composer::handle_event(const zarn_ui::Event& event, zarn_ui::EventContext& ctx,
                                   ComposerHost& host) {
  // A closed composer returns Ignored for every event so that others can take them.
  if (!open_) return EventResult::Ignored;
  // touched() runs for every event before it is dispatched.
  touched();
  if (const auto* press = std::get_if<zarn_ui::PointerPress>(&event)) {
    return handle_press(*press, ctx, host);
  }
  if (const auto* move = std::get_if<zarn_ui::PointerMove>(&event)) {
    // A drag outranks body selection, which outranks the focused field. The prompt sees moves only
    // when no field input has focus.
    if (drag_) {
      drag_to(move->pos);
      ctx.request_layout = true;
    } else if (selecting_body_) {
      body().place_caret(move->pos.x, move->pos.y, true);
    } else if (zarn_ui::TextInput* in = input(focus_)) {
      in->handle_event(event, ctx);
    } else if (prompt_) {
      prompt_->handle_event(event, ctx);
    }
    return EventResult::Handled;
  }
  if (std::holds_alternative<zarn_ui::PointerRelease>(event)) {
    // A release ends both the drag and the body selection. The focused input and the prompt both
    // receive it so that their own selections end too.
    drag_.reset();
    selecting_body_ = false;
    if (zarn_ui::TextInput* in = input(focus_)) in->handle_event(event, ctx);
    if (prompt_) prompt_->handle_event(event, ctx);
    return EventResult::Handled;
  }
  if (const auto* key = std::get_if<zarn_ui::KeyPress>(&event)) {
    const EventResult r = handle_key(*key, ctx, host);
    ctx.request_layout = ctx.request_layout || relayout_;
    return r;
  }
  // Typed text and preedit go to the focused prompt, otherwise to the body document, otherwise to
  // the focused field's input.
  if (std::holds_alternative<zarn_ui::TextEvent>(event) ||
      std::holds_alternative<zarn_ui::Preedit>(event)) {
    if (prompt_ && prompt_->focused()) {
      prompt_->handle_event(event, ctx);
    } else if (focus_ == ComposeField::Body) {
      if (const auto* typed = std::get_if<zarn_ui::TextEvent>(&event)) {
        body().handle_text(typed->text);
      } else {
        body().set_preedit(std::get<zarn_ui::Preedit>(event));
      }
    } else if (zarn_ui::TextInput* in = input(focus_)) {
      in->handle_event(event, ctx);
    }
    return EventResult::Handled;
  }
  // Losing window focus clears field focus.
  if (std::holds_alternative<zarn_ui::FocusOut>(event)) {
    focus(ComposeField::None);
    return EventResult::Handled;
  }
  // Any other event is swallowed.
  return EventResult::Handled;
}

}  // namespace mail
