// The saved-message window's state and input: which message is shown, the
// picture store, saving attachments, the page's and the buttons' input.
#include "ui/message_window/message_window.h"

#include <algorithm>

#include "model/conversations/format.h"
#include "ui/reader_page/picture_store.h"
#include "zarn_ui/image.h"
#include "zarn_ui/link.h"
#include "zarn_web/litehtml_engine.h"

namespace mail {

namespace {

using zarn_ui::EventResult;

// Sets the navigation bar geometry: the left inset, the offset from the top, the bar height and
// each button's width.
constexpr float inset = 24, nav_top = 12, nav_height = 30, nav_button_width = 104;

}  // namespace

MessageWindow::MessageWindow(std::vector<OpenedMessage> messages, zarn_ui::Theme theme,
                             MessageWindowOptions options)
    : messages_(std::move(messages)),
      theme_(theme),
      options_(std::move(options)),
      html_(options_.web_engine ? options_.web_engine : HtmlPage::EngineFactory([this] {
        zarn_web::LitehtmlOptions o;
        o.images = images_;
        o.decoder = zarn_ui::installed_image_decoder();
        o.open_link = [this](const std::string& url) {
          auto opened =
              options_.open_link ? options_.open_link(url) : zarn_ui::link::try_os_open(url);
          status_ = opened ? "Opening " + url : "Couldn\u2019t open " + url + ": " + opened.error();
          repaint_ = true;
        };
        return std::make_shared<zarn_web::LitehtmlEngine>(std::move(o));
      })) {
  // An empty list gets one entry holding an error. This keeps shown() at index 0 valid, and the
  // window shows the reason instead of a message.
  if (messages_.empty()) {
    messages_.push_back({{}, std::unexpected(std::string("No message was given to open"))});
  }
}

void MessageWindow::show(std::size_t index) {
  // An index out of range, or the one already shown, changes nothing. A real change resets the
  // text scroll and the status and asks the page to rebuild.
  if (index >= messages_.size() || index == current_) return;
  current_ = index;
  text_scroll_ = 0;
  status_.clear();
  html_.request_rebuild();
  repaint_ = true;
}

std::optional<zarn_ui::Rect> MessageWindow::previous_button() const {
  // The buttons exist only with two or more messages. With bounds.left at 0, Previous spans x 24
  // to 128 and Next spans x 136 to 240. Both start 12 below the top and are 30 tall.
  if (messages_.size() < 2) return std::nullopt;
  const float left = bounds_.left + inset;
  return zarn_ui::Rect::xywh(left, bounds_.top + nav_top, nav_button_width, nav_height);
}

std::optional<zarn_ui::Rect> MessageWindow::next_button() const {
  if (messages_.size() < 2) return std::nullopt;
  const float left = bounds_.left + inset + nav_button_width + 8;
  return zarn_ui::Rect::xywh(left, bounds_.top + nav_top, nav_button_width, nav_height);
}

void MessageWindow::sync(zarn_ui::SyncContext& ctx) {
  // Pictures of a message are fetched only once the person allowed its
  // remote content.
  if (!images_ && ctx.waker) images_ = make_picture_store(ctx.waker);
  // A finished save reports its status here, and a pending one keeps needs_idle_sync true.
  if (auto saved = saver_.poll()) {
    status_ = saved->status;
    repaint_ = true;
  }
}

void MessageWindow::apply_layout(const zarn_ui::Rect& bounds, zarn_ui::LayoutContext&) {
  bounds_ = bounds;
}

bool MessageWindow::needs_animation_frame() const {
  if (repaint_) return true;
  // view() is not const on HtmlPage, hence the cast. The window keeps animating while a repaint is
  // pending or the page view asks for frames.
  auto* view = const_cast<HtmlPage&>(html_).view();
  return view != nullptr && view->needs_animation_frame();
}

void MessageWindow::save_attachment(std::size_t index) {
  // A file that failed to open passes a null record to the saver.
  const MessageRecord* m = shown().record ? &*shown().record : nullptr;
  // open returns either a status text or a finished SaveOutcome. Either one becomes the status
  // line.
  auto opened = saver_.open(m, index, options_.picker);
  if (const auto* text = std::get_if<std::string>(&opened)) {
    status_ = *text;
  } else {
    status_ = std::get<SaveOutcome>(opened).status;
  }
  repaint_ = true;
}

void MessageWindow::open_attachment_copy(std::size_t index) {
  const MessageRecord* m = shown().record ? &*shown().record : nullptr;
  // The options' opener is used when set, and the desktop opener otherwise.
  status_ = open_attachment(m, index, options_.open_file ? options_.open_file : desktop_file_opener())
                .status;
  repaint_ = true;
}

zarn_ui::EventResult MessageWindow::handle_event(const zarn_ui::Event& event,
                                                 zarn_ui::EventContext& ctx) {
  // The last pointer position is remembered from every event that carries one.
  if (const zarn_ui::Point* pos = zarn_ui::event_position(event)) pointer_ = *pos;
  // The page takes pointer motion, the wheel, presses and releases over it.
  if (html_.route_pointer(event, web_rect_, ctx)) return EventResult::Handled;
  if (std::holds_alternative<zarn_ui::PointerMove>(event)) {
    ctx.request_paint = true;  // hover
    return EventResult::Ignored;
  }
  if (const auto* wheel = std::get_if<zarn_ui::Wheel>(&event)) {
    if (!text_area_ || !text_area_->contains(wheel->pos)) return EventResult::Ignored;
    // Line units count as 40 each, while other units are taken as they come.
    scroll_text_by(wheel->unit == zarn_ui::Wheel::Unit::Lines ? wheel->dy * 40 : wheel->dy);
    return EventResult::Handled;
  }
  // Unmodified keys scroll only when a plain text area was drawn. Other keys fall through to the
  // navigation check below.
  if (const auto* key = std::get_if<zarn_ui::KeyPress>(&event);
      key && text_area_ && !key->mods.any()) {
    // The keys scroll a plain text body.
    const float page = std::max(40.0f, text_area_->height() - 40);
    switch (key->key) {
      case zarn_ui::Key::Down:
        scroll_text_by(40);
        return EventResult::Handled;
      case zarn_ui::Key::Up:
        scroll_text_by(-40);
        return EventResult::Handled;
      case zarn_ui::Key::PageDown:
      case zarn_ui::Key::Space:
        scroll_text_by(page);
        return EventResult::Handled;
      case zarn_ui::Key::PageUp:
        scroll_text_by(-page);
        return EventResult::Handled;
      case zarn_ui::Key::Home:
        // Home and End move by the whole text height, and the clamp in scroll_text_by stops them
        // at the top or the bottom.
        scroll_text_by(-text_height_);
        return EventResult::Handled;
      case zarn_ui::Key::End:
        scroll_text_by(text_height_);
        return EventResult::Handled;
      default:
        break;
    }
  }
  if (const auto* key = std::get_if<zarn_ui::KeyPress>(&event)) {
    // Alt+Left and Alt+Right, or Page Up and Page Down with Control, go
    // through the opened files.
    const bool go = key->mods.alt || key->mods.ctrl;
    if (go && (key->key == zarn_ui::Key::Right || key->key == zarn_ui::Key::PageDown)) {
      // This stops at the last message, and show ignores the index it already shows.
      show(std::min(current_ + 1, messages_.size() - 1));
      return EventResult::Handled;
    }
    if (go && (key->key == zarn_ui::Key::Left || key->key == zarn_ui::Key::PageUp)) {
      show(current_ == 0 ? 0 : current_ - 1);
      return EventResult::Handled;
    }
    return EventResult::Ignored;
  }
  const auto* press = std::get_if<zarn_ui::PointerPress>(&event);
  if (press == nullptr || press->button != zarn_ui::PointerButton::Left) {
    return EventResult::Ignored;
  }
  // Only left presses get this far, and each one takes focus.
  ctx.request_focus = true;
  if (auto prev = previous_button(); prev && prev->contains(press->pos)) {
    if (current_ > 0) show(current_ - 1);
    return EventResult::Handled;
  }
  if (auto next = next_button(); next && next->contains(press->pos)) {
    // Past the last message, show ignores the index, so Next does nothing there.
    show(current_ + 1);
    return EventResult::Handled;
  }
  // The chip toggles remote images only when it is drawn as clickable.
  if (chip_ && chip_->clickable && chip_->rect.contains(press->pos)) {
    html_.toggle_remote_images();
    repaint_ = true;
    return EventResult::Handled;
  }
  for (const AttachmentCard& card : cards_) {
    // The open area is tested before the card's area for each card. Where they overlap, a press
    // opens a private copy rather than saving.
    if (card.open_rect.contains(press->pos)) {
      open_attachment_copy(card.index);
      return EventResult::Handled;
    }
    if (card.rect.contains(press->pos)) {
      save_attachment(card.index);
      return EventResult::Handled;
    }
  }
  return EventResult::Ignored;
}

void MessageWindow::scroll_text_by(float dy) {
  if (!text_area_) return;
  // The scroll stays between 0 and the overflow. A 1000-tall text in a 300-tall area scrolls from
  // 0 to 700, and a short text cannot scroll at all.
  const float limit = std::max(0.0f, text_height_ - text_area_->height());
  text_scroll_ = std::clamp(text_scroll_ + dy, 0.0f, limit);
  repaint_ = true;
}

zarn_ui::Widget* MessageWindow::hit_test(zarn_ui::Point p) {
  // The window claims every point inside its bounds.
  return bounds_.contains(p) ? this : nullptr;
}

zarn_ui::CursorShape MessageWindow::cursor(zarn_ui::Point p) const {
  auto over = [&](const std::optional<zarn_ui::Rect>& r) { return r && r->contains(p); };
  if (over(previous_button()) || over(next_button())) return zarn_ui::CursorShape::Hand;
  if (chip_ && chip_->clickable && chip_->rect.contains(p)) return zarn_ui::CursorShape::Hand;
  for (const AttachmentCard& card : cards_) {
    if (card.rect.contains(p)) return zarn_ui::CursorShape::Hand;
  }
  if (web_rect_ && web_rect_->contains(p) && html_.engine() &&
      !html_.engine()->hovered_link().empty()) {
    return zarn_ui::CursorShape::Hand;
  }
  return zarn_ui::CursorShape::Arrow;
}

std::optional<std::string> MessageWindow::hover_help(zarn_ui::Point p) const {
  // The order is chip, link, attachment cards, then the navigation buttons. The first match
  // supplies the help text.
  if (chip_ && chip_->clickable && chip_->rect.contains(p)) return std::string(notice_chip_help);
  // Where a link leads, before it is followed.
  if (web_rect_ && web_rect_->contains(p) && html_.engine()) {
    if (std::string link = html_.engine()->hovered_link(); !link.empty()) return link;
  }
  for (const AttachmentCard& card : cards_) {
    if (card.open_rect.contains(p)) return std::string("Open attachment");
    if (card.rect.contains(p)) return std::string("Save attachment");
  }
  if (auto prev = previous_button(); prev && prev->contains(p)) {
    return std::string("Previous message (Alt+Left)");
  }
  if (auto next = next_button(); next && next->contains(p)) {
    return std::string("Next message (Alt+Right)");
  }
  return std::nullopt;
}

zarn_ui::AccessNode MessageWindow::accessibility() const {
  using zarn_ui::AccessNode;
  using zarn_ui::AccessRole;
  const OpenedMessage& m = shown();
  // The window node is named by the subject, or by a failure text when the file could not be
  // opened.
  AccessNode root(AccessRole::Window, m.record ? m.record->subject : "Couldn\u2019t open message");
  std::vector<AccessNode> children;
  if (messages_.size() > 1) {
    AccessNode prev(AccessRole::Button, "Previous message");
    // The enclosing test ensures at least two messages, so both buttons return a rect here.
    prev.with_id("message.previous").with_bounds(*previous_button());
    prev.disabled = current_ == 0;
    AccessNode next(AccessRole::Button, "Next message");
    next.with_id("message.next").with_bounds(*next_button());
    next.disabled = current_ + 1 >= messages_.size();
    children.push_back(std::move(prev));
    children.push_back(std::move(next));
    // The position is one-based, as in "2 of 5".
    children.push_back(AccessNode(AccessRole::Text, std::to_string(current_ + 1) + " of " +
                                                        std::to_string(messages_.size())));
  }
  if (!m.record) {
    children.push_back(AccessNode(AccessRole::Status, m.record.error()).with_id("message.problem"));
  } else {
    const MessageRecord& r = *m.record;
    children.push_back(
        AccessNode(AccessRole::Text, "From " + r.from.email).with_id("message.from"));
    children.push_back(AccessNode(AccessRole::Text, r.text).with_id("message.body"));
    // The cards come from the last drawn frame. Their indexes point into the shown record's
    // attachments.
    for (const AttachmentCard& card : cards_) {
      AccessNode button(AccessRole::Button, "Save " + r.attachments[card.index].filename);
      button.with_id("message.attachment." + std::to_string(card.index)).with_bounds(card.rect);
      children.push_back(std::move(button));
      AccessNode open(AccessRole::Button, "Open " + r.attachments[card.index].filename);
      open.with_id("message.attachment-open." + std::to_string(card.index))
          .with_bounds(card.open_rect);
      children.push_back(std::move(open));
    }
  }
  if (!status_.empty()) children.push_back(AccessNode(AccessRole::Status, status_));
  root.with_children(std::move(children));
  return root;
}

bool MessageWindow::perform_semantic_action(std::string_view id, zarn_ui::SemanticAction action,
                                            std::string_view, zarn_ui::SyncContext&) {
  // Only Activate is handled. The ids match those published by accessibility().
  if (action != zarn_ui::SemanticAction::Activate) return false;
  if (id == "message.previous") {
    if (current_ > 0) show(current_ - 1);
    return true;
  }
  if (id == "message.next") {
    show(current_ + 1);
    return true;
  }
  constexpr std::string_view open_prefix = "message.attachment-open.";
  if (id.starts_with(open_prefix) && shown().record) {
    const std::string index(id.substr(open_prefix.size()));
    // The index is read as decimal and checked against the shown record's attachments. An
    // out-of-range index falls through to the remaining checks.
    const std::size_t i = static_cast<std::size_t>(std::strtoul(index.c_str(), nullptr, 10));
    if (i < shown().record->attachments.size()) {
      open_attachment_copy(i);
      return true;
    }
  }
  constexpr std::string_view prefix = "message.attachment.";
  // The hyphen in "attachment-open." keeps open ids from also matching this prefix.
  if (id.starts_with(prefix) && shown().record) {
    const std::string index(id.substr(prefix.size()));
    const std::size_t i = static_cast<std::size_t>(std::strtoul(index.c_str(), nullptr, 10));
    if (i < shown().record->attachments.size()) {
      save_attachment(i);
      return true;
    }
  }
  // Unknown ids, and indexes past the attachments, report that nothing was done.
  return false;
}

}  // namespace mail
