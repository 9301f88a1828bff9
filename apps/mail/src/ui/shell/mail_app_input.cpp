// MailApp's input: the surfaces over the panes in their order, then the
// global keyboard shortcuts.

#include <algorithm>

#include "ui/shell/mail_app.h"
#include "ui/view/commands.h"

namespace mail {

namespace {

using zarn_ui::Event;
using zarn_ui::Key;
using zarn_ui::KeyPress;
using zarn_ui::TextEvent;

}  // namespace

bool MailApp::own_surface_open() const {
  return shortcuts_open_ || purge_confirm_.has_value() || context_menu_.has_value() ||
         composer_.is_open() || setup_->is_open();
}

zarn_ui::EventResult MailApp::handle_event(const Event& event, zarn_ui::EventContext& ctx) {
  if (const auto* move = std::get_if<zarn_ui::PointerMove>(&event)) {
    view_->borrow()->pointer = move->pos;
  }
  // The surfaces over the panes, in their order; an open one takes every event.
  if (shortcuts_open_ || purge_confirm_ || composer_.is_open() || context_menu_) {
    if (shortcuts_open_) {
      handle_shortcut_reference(event);
    } else if (purge_confirm_) {
      handle_confirmation(event);
    } else if (composer_.is_open()) {
      handle_composer(event, ctx);
    } else {
      handle_context_menu(event);
    }
    ctx.request_layout = true;
    return zarn_ui::EventResult::Handled;
  }
  // The first-run card handled its own part; its action opens the sheet.
  if (setup_request_) {
    setup_request_ = false;
    open_setup_sheet();
    return zarn_ui::EventResult::Handled;
  }
  if (first_run_shown()) return zarn_ui::EventResult::Ignored;
  if (setup_->is_open()) {
    setup_->handle_event(event, ctx);
    process_intents();
    ctx.request_layout = true;
    return zarn_ui::EventResult::Handled;
  }

  // Whatever the panes queued while handling this event.
  process_intents();
  dispatch_actions();

  if (!view_->peek().search_focused && handle_shortcut(event)) {
    ctx.request_layout = true;
    return zarn_ui::EventResult::Handled;
  }
  return zarn_ui::EventResult::Ignored;
}

zarn_ui::EventResult MailApp::handle_composer(const Event& event, zarn_ui::EventContext& ctx) {
  // Escape closes the composer (or its prompt) there too.
  composer_.handle_event(event, ctx, composer_host_);
  save_compose_preference();
  process_intents();
  dispatch_actions();
  return zarn_ui::EventResult::Handled;
}

void MailApp::save_compose_preference() {
  if (auto failed = save_compose_format(local_, composer_.format())) {
    auto v = view_->borrow();
    v->status = std::move(*failed);
    v->changed = true;
  }
}

zarn_ui::EventResult MailApp::handle_shortcut_reference(const Event& event) {
  if (command_for_key(event, KeyScope::Reference, [](Command) { return true; })) {
    shortcuts_open_ = false;
  } else if (const auto* press = std::get_if<zarn_ui::PointerPress>(&event)) {
    const ShortcutReferenceLayout layout(bounds_, theme_.text_scale);
    if (press->button == zarn_ui::PointerButton::Left &&
        (!layout.panel.contains(press->pos) || layout.close.contains(press->pos))) {
      shortcuts_open_ = false;
    }
  } else if (const auto* wheel = std::get_if<zarn_ui::Wheel>(&event)) {
    const ShortcutReferenceLayout layout(bounds_, theme_.text_scale);
    const float step =
        wheel->unit == zarn_ui::Wheel::Unit::Lines ? wheel->dy * 36 * theme_.text_scale : wheel->dy;
    shortcuts_scroll_ = std::clamp(shortcuts_scroll_ + step, 0.0f, layout.overflow());
  }
  return zarn_ui::EventResult::Handled;
}

zarn_ui::EventResult MailApp::handle_confirmation(const Event& event) {
  if (const auto* k = std::get_if<KeyPress>(&event)) {
    if (k->key == Key::Escape) {
      purge_confirm_.reset();
    } else if (k->key == Key::Enter) {
      confirm_purge();
    }
  } else if (const auto* press = std::get_if<zarn_ui::PointerPress>(&event)) {
    if (press->button != zarn_ui::PointerButton::Left) return zarn_ui::EventResult::Handled;
    const PurgeDialogLayout layout(bounds_);
    if (layout.confirm.contains(press->pos)) {
      confirm_purge();
    } else if (layout.cancel.contains(press->pos) || !layout.dialog.contains(press->pos)) {
      purge_confirm_.reset();
    }
  }
  return zarn_ui::EventResult::Handled;
}

zarn_ui::EventResult MailApp::handle_context_menu(const Event& event) {
  ContextMenuState& menu = *context_menu_;
  const std::size_t n = menu.items.size();
  // A command's menu key activates its item, when the menu offers it; the
  // key is taken either way.
  bool matched = false;
  const auto offered = [&](Command id) {
    const auto code = command_info(id).message_code;
    return code && std::find(menu.items.begin(), menu.items.end(), *code) != menu.items.end();
  };
  if (const auto id = command_for_key(event, KeyScope::Menu, offered, &matched)) {
    const auto at = std::find(menu.items.begin(), menu.items.end(), *command_info(*id).message_code);
    activate_menu_item(static_cast<std::size_t>(at - menu.items.begin()));
    return zarn_ui::EventResult::Handled;
  }
  if (matched) return zarn_ui::EventResult::Handled;
  if (const auto* t = std::get_if<TextEvent>(&event)) {
    if (t->text == " ") activate_menu_item(menu.focused);
  } else if (const auto* k = std::get_if<KeyPress>(&event)) {
    switch (k->key) {
      case Key::Space:
      case Key::Enter:
        activate_menu_item(menu.focused);
        break;
      case Key::Tab:
      case Key::Down:
        menu.focused = (menu.focused + 1) % n;
        break;
      case Key::Up:
        menu.focused = (menu.focused + n - 1) % n;
        break;
      case Key::End:
        menu.focused = n - 1;
        break;
      case Key::Home:
        menu.focused = 0;
        break;
      case Key::Escape:
        context_menu_.reset();
        break;
      default:
        break;
    }
  } else if (const auto* press = std::get_if<zarn_ui::PointerPress>(&event)) {
    const ContextMenuLayout layout(menu, bounds_, theme_.text_scale);
    const auto item = layout.item_at(press->pos);
    if (press->button == zarn_ui::PointerButton::Left && item) {
      activate_menu_item(*item);
    } else if (press->button != zarn_ui::PointerButton::Left ||
               !layout.panel.contains(press->pos)) {
      context_menu_.reset();
    }
  }
  return zarn_ui::EventResult::Handled;
}

void MailApp::activate_menu_item(std::size_t index) {
  if (!context_menu_ || index >= context_menu_->items.size()) return;
  const Uuid message = context_menu_->message;
  const MessageCommand code = context_menu_->items[index];
  context_menu_.reset();
  view_->borrow()->command(message, code);
  after_command();
}

bool MailApp::handle_shortcut(const Event& event) {
  const MailView& view = view_->peek();
  const auto id = command_for_key(event, KeyScope::Window,
                                  [&](Command c) { return command_available(view, c); });
  if (!id) return false;
  run_command(*view_->borrow(), *id);
  after_command();
  return true;
}

}  // namespace mail
