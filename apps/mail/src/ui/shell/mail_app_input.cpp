// MailApp's input: the surfaces over the panes in their order, then the
// global keyboard shortcuts.

#include <algorithm>

#include "ui/shell/mail_app.h"
#include "ui/view/commands.h"

namespace mail {

namespace {

using zarn_ui::Event;

}  // namespace

bool MailApp::own_surface_open() const {
  return overlays_.any_open() || composer_.is_open() || setup_->is_open();
}

zarn_ui::EventResult MailApp::handle_event(const Event& event, zarn_ui::EventContext& ctx) {
  if (const auto* move = std::get_if<zarn_ui::PointerMove>(&event)) {
    view_->borrow()->pointer = move->pos;
  }
  // The surfaces over the panes, in their order (the reference and the
  // confirmation, the composer, the menu); an open one takes every event.
  if (overlays_.any_open() || composer_.is_open()) {
    if (overlays_.over_composer() || !composer_.is_open()) {
      if (auto request = overlays_.handle_event(event, bounds_, theme_.text_scale)) {
        carry_out(*request);
      }
    } else {
      handle_composer(event, ctx);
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

void MailApp::carry_out(const ShellOverlays::Request& request) {
  if (const auto* run = std::get_if<ShellOverlays::RunCommand>(&request)) {
    view_->borrow()->command(run->message, run->code);
    after_command();
  } else {
    confirm_purge();
  }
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
