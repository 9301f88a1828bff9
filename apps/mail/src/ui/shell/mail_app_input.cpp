// MailApp's input: the surfaces over the panes in their order, then the
// global keyboard shortcuts.

#include <algorithm>

#include "ui/shell/mail_app.h"

namespace mail {

namespace {

using zarn_ui::Event;
using zarn_ui::Key;
using zarn_ui::KeyPress;
using zarn_ui::Modifiers;
using zarn_ui::TextEvent;

bool no_chord(const Modifiers& m) {
  return !m.ctrl && !m.alt && !m.command;
}

// A typed character (text) or a chord's key, whichever the event is.
struct Typed {
  std::string_view text;
  bool chord = false;  // Control or Super held
};

std::optional<Typed> typed(const Event& event) {
  if (const auto* t = std::get_if<TextEvent>(&event)) return Typed{t->text, false};
  if (const auto* k = std::get_if<KeyPress>(&event)) {
    if (k->key == Key::Character && (k->mods.ctrl || k->mods.command) && !k->mods.alt) {
      return Typed{k->text, true};
    }
  }
  return std::nullopt;
}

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
  const bool question =
      std::holds_alternative<TextEvent>(event) && std::get<TextEvent>(event).text == "?";
  const auto* key = std::get_if<KeyPress>(&event);
  if (question || (key && key->key == Key::Escape)) {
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
  auto activate_code = [&](MessageCommand code) {
    const auto at = std::find(menu.items.begin(), menu.items.end(), code);
    if (at != menu.items.end())
      activate_menu_item(static_cast<std::size_t>(at - menu.items.begin()));
  };
  if (const auto* t = std::get_if<TextEvent>(&event)) {
    if (t->text == "r") {
      activate_code(MessageCommand::Reply);
    } else if (t->text == "u") {
      activate_code(MessageCommand::ToggleRead);
    } else if (t->text == "s") {
      activate_code(MessageCommand::ToggleStar);
    } else if (t->text == "e") {
      activate_code(MessageCommand::Archive);
    } else if (t->text == " ") {
      activate_menu_item(menu.focused);
    }
  } else if (const auto* k = std::get_if<KeyPress>(&event)) {
    switch (k->key) {
      case Key::Backspace:
      case Key::Delete:
        activate_code(MessageCommand::Delete);
        break;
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
  const bool list_visible = !(view.narrow && view.reader_shown);
  const std::optional<Uuid> selected = view.selected;
  const bool bulk = view.bulk_mode;

  if (auto t = typed(event)) {
    const std::string_view c = t->text;
    if (t->chord) {
      if (c == "a" || c == "A") {
        if (!list_visible) return false;
        view_->borrow()->select_all();
      } else if (c == "f" || c == "F") {
        view_->borrow()->focus_search = true;
      } else {
        return false;
      }
      after_command();
      return true;
    }
    if (c == "?") {
      shortcuts_open_ = true;
      shortcuts_scroll_ = 0;
    } else if (c == "p") {
      if (bulk) return false;
      if (selected) {
        auto v = view_->borrow();
        v->preview_message(*selected);
        v->status = "Previewing without changing this message’s read state";
      }
    } else if (c == "x") {
      view_->borrow()->toggle_bulk();
    } else if (c == "c") {
      view_->borrow()->push_intent(ShellIntent::ComposeNew{});
    } else if (c == "/") {
      view_->borrow()->focus_search = true;
    } else if (c == "e" && bulk) {
      view_->borrow()->run_bulk(BulkKind::Archive);
    } else if (c == "e" && selected) {
      view_->borrow()->command(*selected, MessageCommand::Archive);
    } else if (c == "s" && selected) {
      view_->borrow()->command(*selected, MessageCommand::ToggleStar);
    } else if (c == "r" && selected) {
      view_->borrow()->push_intent(ShellIntent::Reply{*selected});
    } else if (c == "u" && bulk) {
      view_->borrow()->run_bulk(BulkKind::MarkUnread);
    } else if (c == "u" && selected) {
      view_->borrow()->set_read(*selected, false);
    } else {
      return false;
    }
    after_command();
    return true;
  }

  const auto* k = std::get_if<KeyPress>(&event);
  if (k == nullptr) return false;
  const Modifiers& m = k->mods;
  switch (k->key) {
    case Key::Enter:
      if (m.any() || bulk || !list_visible || !selected) return false;
      view_->borrow()->open_message(*selected);
      break;
    case Key::Down:
    case Key::Up:
      view_->borrow()->browse(k->key == Key::Down ? 1 : -1);
      break;
    case Key::Escape:
      if (!bulk) return false;
      view_->borrow()->leave_bulk();
      break;
    case Key::F5:
      refresh_current();
      break;
    case Key::Delete:
    case Key::Backspace:
      if (!no_chord(m)) return false;
      if (m.shift) {
        if (!bulk) return false;
        view_->borrow()->push_intent(ShellIntent::PurgeMarked{});
      } else if (bulk) {
        view_->borrow()->run_bulk(BulkKind::MoveToTrash);
      } else if (selected) {
        view_->borrow()->command(*selected, MessageCommand::Delete);
      } else {
        return false;
      }
      break;
    default:
      return false;
  }
  after_command();
  return true;
}

}  // namespace mail
