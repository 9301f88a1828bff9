// Pointer, wheel and key handling, in this order: the reader's web page, the
// focused search field, a swipe in progress, its release, the secondary
// button's context menu, then a primary press on a region.
#include <cmath>

#include "ui/panes/pane.h"
#include "ui/view/commands.h"
#include "zarn_ui/scroll_view.h"

namespace mail {

namespace {

using zarn_ui::EventResult;

// swipe_start is how far, in pixels, a pressed row must travel sideways before it counts as a
// swipe, and swipe_act is how far it must be dragged when released for a command to run. For
// example, a drag of 80 to the left gives an offset of -80, which is at most -72, so the row is
// archived; a drag of 50 either way runs nothing.
constexpr float swipe_start = 6, swipe_act = 72;

// Key releases, text and preedit count as well as key presses, so all keyboard and input-method
// traffic goes to the focused search field, not just presses.
bool is_key_event(const zarn_ui::Event& e) {
  return std::holds_alternative<zarn_ui::KeyPress>(e) ||
         std::holds_alternative<zarn_ui::KeyRelease>(e) ||
         std::holds_alternative<zarn_ui::TextEvent>(e) ||
         std::holds_alternative<zarn_ui::Preedit>(e);
}

}  // namespace

// Each stage returns once it has dealt with the event, so a later stage never sees an event that
// an earlier one consumed; stages 5 to 7 of the numbering are in press().
EventResult Pane::handle_event(const zarn_ui::Event& event, zarn_ui::EventContext& ctx) {
  // 1. The reader's page takes pointer motion and the wheel over it first,
  // and presses and releases there (a link is followed on its click).
  if (mode_ == PaneMode::Reader && html_.route_pointer(event, web_rect_, ctx)) {
    return EventResult::Handled;
  }
  if (std::holds_alternative<zarn_ui::FocusOut>(event)) {
    // The ring is hidden but ring_ is not cleared; Ignored lets the window go on handling the
    // focus change.
    focus_field(false);
    ring_shown_ = false;
    return EventResult::Ignored;
  }
  if (const auto* in = std::get_if<zarn_ui::FocusIn>(&event)) {
    focus_entered(*in);
    return EventResult::Handled;
  }
  // Tab among the pane's controls, Enter or Space on the one with the ring.
  if (const auto* key = std::get_if<zarn_ui::KeyPress>(&event)) {
    // Only a Handled result stops here; a Tab past either end, or any other key, goes on to the
    // search field below. While the field is focused, Tab is therefore taken here and never edits
    // the field.
    if (focus_key(*key, ctx) == EventResult::Handled) return EventResult::Handled;
  }
  // 2. The focused search field edits its text.
  if (mode_ == PaneMode::List && search_ && search_->focused() && is_key_event(event)) {
    return search_key(event, ctx);
  }
  if (const auto* move = std::get_if<zarn_ui::PointerMove>(&event)) {
    // 3. A pressed row follows the pointer once it has travelled far enough.
    if (mode_ == PaneMode::List && swipe_.pressed && !view_->peek().bulk_mode) {
      const float dx = move->pos.x - swipe_.press.x;
      // The test is strictly greater than: a drift of exactly 6 pixels stays a plain press.
      if (std::abs(dx) > swipe_start) {
        swipe_.swiping = true;
        swipe_.offset = dx;
        animating_ = true;
        return EventResult::Handled;
      }
    }
    // A move that does not swipe only repaints for hover and returns Ignored, so the move still
    // reaches others.
    ctx.request_paint = true;  // hover
    return EventResult::Ignored;
  }
  if (const auto* release = std::get_if<zarn_ui::PointerRelease>(&event)) {
    // 4. The end of a press: a swipe far enough acts on its row.
    if (mode_ != PaneMode::List || release->button != zarn_ui::PointerButton::Left) {
      return EventResult::Ignored;
    }
    // The swipe is copied and swipe_ is cleared before any command runs, so the row never stays
    // pressed after this release.
    const Swipe swipe = swipe_;
    swipe_ = Swipe{};
    // Without a swipe, act() already ran when the row was pressed; the release is consumed only if
    // that press was recorded here.
    if (!swipe.swiping) return swipe.pressed ? EventResult::Handled : EventResult::Ignored;
    animating_ = true;
    // A negative offset (dragged left) archives and a positive one deletes; an offset between -72
    // and 72 runs no command.
    if (swipe.offset <= -swipe_act) {
      run_command(*view_->borrow(), Command::Archive, swipe.id);
    } else if (swipe.offset >= swipe_act) {
      run_command(*view_->borrow(), Command::Delete, swipe.id);
    }
    ctx.request_layout = true;
    return EventResult::Handled;
  }
  if (const auto* press = std::get_if<zarn_ui::PointerPress>(&event))
    return this->press(*press, ctx);
  if (const auto* w = std::get_if<zarn_ui::Wheel>(&event)) {
    // The wheel is only taken over the pane's own bounds.
    if (!bounds_.contains(w->pos)) return EventResult::Ignored;
    wheel(*w);
    return EventResult::Handled;
  }
  return EventResult::Ignored;
}

// Escape only takes focus away from the field and leaves its text as it is. Every other event goes
// to the field, and take_changed is checked after each one so that typing filters the list at
// once.
EventResult Pane::search_key(const zarn_ui::Event& event, zarn_ui::EventContext& ctx) {
  if (const auto* k = std::get_if<zarn_ui::KeyPress>(&event)) {
    if (k->key == zarn_ui::Key::Escape) {
      focus_field(false);
      return EventResult::Handled;
    }
  }
  const EventResult r = search_->handle_event(event, ctx);
  if (search_->take_changed()) field_changed();
  if (r == EventResult::Handled) ctx.request_layout = true;
  return r;
}

// The typed text becomes the query, and the first row that matches it becomes the selection, or no
// selection when nothing matches. The list scrolls back to the top, and seen_selected_ is set to
// follow the new selection.
void Pane::field_changed() {
  auto v = view_->borrow();
  v->query = search_->text();
  const auto& rows = v->visible_rows();
  if (rows.empty()) {
    v->selected.reset();
  } else {
    v->selected = rows.front().message_id;
  }
  v->changed = true;
  list_scroll_ = 0;
  seen_selected_ = v->selected;
}

void Pane::wheel(const zarn_ui::Wheel& w) {
  // Line units are multiplied by ScrollView::kLine; any other unit is taken as pixels.
  const float step = w.unit == zarn_ui::Wheel::Unit::Lines ? zarn_ui::ScrollView::kLine : 1.0f;
  const float delta = w.dy * step;
  if (mode_ == PaneMode::List) {
    list_scroll_ += delta;
    clamp_list_scroll();
    rebuild_regions();
  } else if (mode_ == PaneMode::Sidebar) {
    // As far as Add account, the last region, sitting above the bottom edge.
    const float end = regions_.empty() ? 0 : regions_.back().rect.bottom + sidebar_scroll_;
    // end is the last region's bottom with the current scroll added back. For example, with a
    // bottom of 900 at scroll 0 and a pane bottom of 700, most is 212, which leaves that region 12
    // above the edge.
    const float most = std::max(0.0f, end + 12 - bounds_.bottom);
    sidebar_scroll_ = std::clamp(sidebar_scroll_ + delta, 0.0f, most);
    rebuild_regions();
  } else if (mode_ == PaneMode::Reader) {
    // The reader scrolls down only when the last draw reported content cut off at the bottom;
    // scrolling up stops at 0.
    if (delta > 0 && !reader_cut_) return;
    reader_scroll_ = std::max(0.0f, reader_scroll_ + delta);
  }
  animating_ = true;
}

EventResult Pane::press(const zarn_ui::PointerPress& press, zarn_ui::EventContext& ctx) {
  // 7. Presses outside the pane are not the pane's.
  if (!bounds_.contains(press.pos)) return EventResult::Ignored;
  // Regions are rebuilt before the hit test so that it uses the current scroll positions.
  ring_shown_ = false;
  rebuild_regions();
  const Region* region = region_at(regions_, press.pos);

  // 5. The secondary button on a row opens its context menu.
  if (press.button == zarn_ui::PointerButton::Right) {
    // Only rows and their stars have a context menu; the intent carries the row's message and the
    // press position.
    if (mode_ != PaneMode::List || region == nullptr ||
        (region->kind != RegionKind::MessageRow && region->kind != RegionKind::RowStar)) {
      return EventResult::Ignored;
    }
    view_->borrow()->push_intent(
        ShellIntent::ContextMenu{region->message, press.pos.x, press.pos.y});
    return EventResult::Handled;
  }
  if (press.button != zarn_ui::PointerButton::Left) return EventResult::Ignored;

  // 6. A primary press: the reader's chip and cards first, then the regions.
  if (mode_ == PaneMode::Reader) {
    // The remote-images chip is tested first. Each card's open_rect is tested before its rect, so
    // where the two overlap a press opens the attachment rather than saving it.
    if (chip_ && chip_->clickable && chip_->rect.contains(press.pos)) {
      html_.toggle_remote_images();
      animating_ = true;
      view_->borrow()->changed = true;
      return EventResult::Handled;
    }
    for (const auto& a : attachments_) {
      if (a.open_rect.contains(press.pos)) {
        view_->borrow()->push_intent(ShellIntent::OpenAttachment{a.message, a.index});
        return EventResult::Handled;
      }
      if (a.rect.contains(press.pos)) {
        view_->borrow()->push_intent(ShellIntent::SaveAttachment{a.message, a.index});
        return EventResult::Handled;
      }
    }
  }
  if (region == nullptr) {
    return EventResult::Ignored;
  }
  // hit is a copy, so it does not depend on regions_ after act() runs.
  const Region hit = *region;
  if (hit.kind == RegionKind::SearchField && search_) {
    if (hit.rect.contains(press.pos)) {
      // The text is selected only on the first press into the field; a press while the field is
      // focused just keeps focus. request_focus asks the window to give this pane keyboard focus.
      const bool was_focused = search_->focused();
      focus_field(true);
      if (!was_focused) search_->select_all();
      ctx.request_focus = true;
      return EventResult::Handled;
    }
  }
  // act() runs on the press itself, so a row that is then swiped has already been opened, or
  // marked in bulk mode.
  act(hit);
  if (mode_ == PaneMode::List && hit.kind == RegionKind::MessageRow && !view_->peek().bulk_mode) {
    swipe_ = Swipe{};
    swipe_.pressed = true;
    swipe_.press = press.pos;
    swipe_.row = hit;
    swipe_.id = hit.message;
  }
  ctx.request_layout = true;
  return EventResult::Handled;
}

// The borrow is scoped so that it ends before peek() and focus_field() run. The field's text is
// cleared only when the query is now empty, as after Clear search.
void Pane::act(const Region& r) {
  bool unfocus = false;
  {
    auto v = view_->borrow();
    act_on(r, *v, unfocus);
  }
  if (unfocus) {
    if (search_ && view_->peek().query.empty()) search_->set_text("");
    focus_field(false);
  }
}

// Toolbar kinds are those at or after Reply in RegionKind; without a selection they do nothing.
// Account indexes are checked against the entries, so a region left over from an earlier layout
// does nothing: with 3 accounts, index 3 is skipped.
void Pane::act_on(const Region& r, MailView& view, bool& unfocus) {
  MailView* v = &view;
  const bool toolbar = r.kind >= RegionKind::Reply;
  if (toolbar && !v->selected) return;
  switch (r.kind) {
    case RegionKind::Compose:
      run_command(*v, Command::Compose);
      break;
    case RegionKind::AccountHeader:
    case RegionKind::FolderRow:
      if (r.index >= v->accounts.entries.size()) break;
      // A folder row opens its own folder; an account header opens that account's Inbox.
      v->select_account(r.index, r.kind == RegionKind::FolderRow ? r.role : FolderRole::Inbox);
      v->push_intent(ShellIntent::CloseDrawer{});
      break;
    case RegionKind::AccountChevron:
      if (r.index < v->accounts.entries.size()) {
        v->accounts.entries[r.index].collapsed = !v->accounts.entries[r.index].collapsed;
        v->changed = true;
      }
      break;
    case RegionKind::AccountSettings:
      v->push_intent(ShellIntent::OpenSetup{true, r.index});
      break;
    case RegionKind::AddAccount:
      v->push_intent(ShellIntent::OpenSetup{false, 0});
      break;
    case RegionKind::MessageRow: {
      const MessageRecord* m = v->document.get(r.message);
      if (m == nullptr) break;
      // In bulk mode a row press marks the row; otherwise a draft opens for editing and any other
      // message opens in the reader.
      if (v->bulk_mode) {
        v->toggle_mark(r.message);
      } else if (m->folder == FolderRole::Drafts) {
        v->push_intent(ShellIntent::EditDraft{r.message});
      } else {
        v->open_message(r.message);
      }
      break;
    }
    case RegionKind::RowStar:
      run_command(*v, Command::ToggleStar, r.message);
      break;
    case RegionKind::SearchField:
      break;
    case RegionKind::ClearSearch:
      v->query.clear();
      v->changed = true;
      unfocus = true;
      break;
    case RegionKind::Refresh:
      run_command(*v, Command::Refresh);
      break;
    case RegionKind::SelectionToggle:
      // unfocus is worked out before the toggle, so it is true only when the press turns bulk mode
      // on.
      unfocus = !v->bulk_mode;
      run_command(*v, Command::ToggleSelection);
      break;
    case RegionKind::SelectAll:
      run_command(*v, Command::SelectAll);
      break;
    case RegionKind::BulkAction: {
      const auto commands = bulk_bar_commands();
      // The index picks from the same bulk_bar_commands list that the bar's buttons show; an index
      // past its end does nothing.
      if (r.index < commands.size()) run_command(*v, commands[r.index]);
      break;
    }
    case RegionKind::Reply:
    case RegionKind::Archive:
    case RegionKind::Delete:
    case RegionKind::Star:
    case RegionKind::MarkUnread:
      run_command(*v, *toolbar_command(r.kind), v->selected);
      break;
  }
}

}  // namespace mail
