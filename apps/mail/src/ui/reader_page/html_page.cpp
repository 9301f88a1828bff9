/*
 * Keeps one web engine and one web view per pane, both created on the first load and reused, and
 * reloads the page only when the message or the block flag changes. show() clears the
 * remote-images choice when the message id changes, then compares against loaded_ and calls
 * load_page. load_page sends the content rules before the data: URL and records what was loaded.
 * draw_html places and draws the view and sets html_presentation_ from whether the page rendered.
 * route_pointer forwards pointer events only while that flag is set.
 */
#include "ui/reader_page/html_page.h"

#include "ui/reader_page/html_document.h"
#include "zarn_ui/painter.h"

namespace mail {

HtmlPage::HtmlPage(EngineFactory make_engine) : make_engine_(std::move(make_engine)) {}

void HtmlPage::load_page(std::string_view message_id, std::string_view html_body, bool blocked) {
  if (!engine_) {
    // An unset factory, or one that returns null, falls back to the test engine, so engine_ is
    // never null past this point. The presentation flag is cleared so the text presentation shows
    // until the new engine draws.
    engine_ = make_engine_ ? make_engine_() : nullptr;
    if (!engine_) engine_ = std::make_shared<zarn_ui::TestWebEngine>();
    html_presentation_ = false;
  }
  if (!view_) {
    view_ = std::make_unique<zarn_ui::WebView>(engine_);
    view_->with_test_id(std::string(view_test_id));
  }
  // The rules go to the view before the URL, so the load is already filtered by them.
  view_->set_content_rules(content_rules(blocked));
  view_->load_url(page_url(html_body, blocked));
  loaded_ = Loaded{std::string(message_id), blocked};
}

bool HtmlPage::show(std::string_view message_id, std::string_view html_body) {
  // remote_images_for_ starts empty, so the first show of any message resets the flag. Returning
  // to an earlier message also drops its earlier allow.
  if (remote_images_for_ != message_id) {
    remote_images_ = false;
    remote_images_for_ = std::string(message_id);
  }
  const bool blocked = !remote_images_;
  // Reload happens when no page is recorded (first show or request_rebuild), the flag was flipped,
  // or the message differs. Otherwise nothing is sent to the view.
  if (!loaded_ || loaded_->blocked != blocked || loaded_->message_id != message_id) {
    load_page(message_id, html_body, blocked);
  }
  return blocked;
}

void HtmlPage::toggle_remote_images() {
  remote_images_ = !remote_images_;
  request_rebuild();
}

bool HtmlPage::draw_html(zarn_ui::DrawContext& ctx, const zarn_ui::Rect& body) {
  // The assignment inside the return clears the flag and returns false in one step.
  if (!view_) return html_presentation_ = false;
  view_->set_viewport(body, 1.0f);
  view_->poll_reports();
  // This first poll picks up a failure reported since the last frame, before anything is drawn.
  if (view_->load_state() == zarn_ui::WebLoadState::Failed) return html_presentation_ = false;
  ctx.painter.save();
  ctx.painter.clip(body);
  view_->draw_with_presence(ctx);
  ctx.painter.restore();
  view_->poll_reports();  // a page that failed while drawing shows as failed at once
  return html_presentation_ = view_->rendered();
}

bool HtmlPage::route_pointer(const zarn_ui::Event& event,
                             const std::optional<zarn_ui::Rect>& page,
                             zarn_ui::EventContext& ctx) {
  // Events reach the view only after draw_html has reported a rendered page.
  if (!page || !html_presentation_ || !view_) return false;
  const zarn_ui::Point* pos = zarn_ui::event_position(event);
  const bool pointer = std::holds_alternative<zarn_ui::PointerMove>(event) ||
                       std::holds_alternative<zarn_ui::Wheel>(event) ||
                       std::holds_alternative<zarn_ui::PointerPress>(event) ||
                       std::holds_alternative<zarn_ui::PointerRelease>(event);
  // Keyboard events, and pointer events outside the page, return false so the reader handles them
  // itself.
  if (!pointer || pos == nullptr || !page->contains(*pos)) return false;
  return view_->handle_event(event, ctx) == zarn_ui::EventResult::Handled;
}

}  // namespace mail
