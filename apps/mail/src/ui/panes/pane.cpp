/*
 * Runs one Mail column as a widget: apply_layout and each draw rebuild hit regions from the shared
 * view, sync and list draws bring the search field and the view's focus flags into line, and the
 * list's scroll is corrected before regions are laid out. The regions then drive cursor and hover
 * help; the reader's HTML engine comes from a factory chosen in the constructor.
 */
#include "ui/panes/pane.h"

#include <algorithm>

#include "model/conversations/format.h"
#include "zarn_ui/avatar.h"
#include "zarn_ui/i18n.h"
#include "zarn_ui/image_store.h"
#include "zarn_ui/link.h"
#include "zarn_ui/painter.h"
#include "zarn_web/litehtml_engine.h"

namespace mail {

namespace {

// A lookup that comes back empty or as the key itself counts as untranslated and falls back to
// "Search".
std::string search_placeholder() {
  constexpr std::string_view key = "mail-search-placeholder";
  std::string text = zarn_ui::I18nManager::global().lookup_plain(key);
  return text.empty() || text == key ? std::string("Search") : text;
}

// The avatar palette's six theme entries, in a fixed order.
AccentColours theme_accents(const zarn_ui::Theme& theme) {
  auto rgba = [](zarn_ui::Color c) { return Rgba{c.r, c.g, c.b, c.a}; };
  const auto& c = theme.colors;
  return {rgba(c.accent), rgba(c.success),  rgba(c.warning),
          rgba(c.error),  rgba(c.progress), rgba(c.text_muted)};
}

}  // namespace

// html_ is declared after view_ and options_, so the default factory below can read both; the
// lambda captures copies of the view handle and the link opener.
Pane::Pane(PaneMode mode, SharedView view, zarn_ui::Theme theme, PaneOptions options)
    : mode_(mode),
      view_(std::move(view)),
      theme_(theme),
      options_(std::move(options)),
      html_(options_.web_engine
                ? options_.web_engine
                : HtmlPage::EngineFactory([cell = view_, open = options_.open_link] {
                    zarn_web::LitehtmlOptions o;
                    o.images = cell->peek().images;
                    o.decoder = zarn_ui::installed_image_decoder();
                    // A followed link opens in the desktop's opener; the status line
                    // says so, or why it could not.
                    o.open_link = [cell, open](const std::string& url) {
                      // A given opener is used when set, else the system's; either way the outcome
                      // replaces the view's status text.
                      auto opened = open ? open(url) : zarn_ui::link::try_os_open(url);
                      cell->borrow()->status =
                          opened ? "Opening " + url
                                 : "Couldn\u2019t open " + url + ": " + opened.error();
                    };
                    return std::make_shared<zarn_web::LitehtmlEngine>(std::move(o));
                  })) {
  if (mode_ == PaneMode::List) {
    search_.emplace(zarn_ui::TextInput::local()
                        .with_kind(zarn_ui::InputKind::Search)
                        .with_placeholder(search_placeholder())
                        .with_label("Search mail")
                        .with_theme(theme_));
    search_->set_text(view_->peek().query);
  }
}

bool Pane::build_layout(zarn_ui::LayoutContext&) {
  scale_ = clamp_scale(theme_.ui_scale);
  return true;
}

void Pane::apply_layout(const zarn_ui::Rect& bounds, zarn_ui::LayoutContext& ctx) {
  bounds_ = bounds;
  rebuild_regions();
  if (search_) {
    for (const Region& r : regions_) {
      if (r.kind == RegionKind::SearchField) search_->apply_layout(r.rect, ctx);
    }
  }
}

RegionInput Pane::region_input() const {
  return RegionInput{mode_,        bounds_,        scale_, metrics_.value_or(RowMetrics{}),
                     list_scroll_, sidebar_scroll_};
}

void Pane::rebuild_regions() {
  regions_ = layout_regions(region_input(), view_->peek());
}

void Pane::sync(zarn_ui::SyncContext& ctx) {
  if (!search_) return;
  search_->sync(ctx);
  bool want_focus = false;
  {
    const MailView& v = view_->peek();
    // The field is focused when the view asks through focus_search, or when the view says search
    // is focused but the field isn't; focus_search is cleared so the request acts once.
    want_focus = v.focus_search || (v.search_focused && !search_->focused());
  }
  if (want_focus) {
    view_->borrow()->focus_search = false;
    focus_field(true);
    search_->select_all();
    ctx.focus_request = this;
  }
  sync_field_text();
}

void Pane::sync_field_text() {
  if (!search_) return;
  const std::string& query = view_->peek().query;
  if (search_->text() != query) search_->set_text(query);
}

void Pane::focus_field(bool focus) {
  // With no field, or one already in the asked state, only the view's search_focused flag is
  // aligned, written only if it differs and without setting changed.
  if (!search_ || search_->focused() == focus) {
    if (search_ && view_->peek().search_focused != focus) view_->borrow()->search_focused = focus;
    return;
  }
  zarn_ui::EventContext ectx;
  if (focus) {
    search_->handle_event(zarn_ui::FocusIn{zarn_ui::FocusReason::Other}, ectx);
  } else {
    search_->handle_event(zarn_ui::FocusOut{}, ectx);
  }
  auto v = view_->borrow();
  v->search_focused = focus;
  v->changed = true;
}

void Pane::draw_with_presence(zarn_ui::DrawContext& ctx) {
  if (mode_ == PaneMode::List) {
    // List mode measures metrics, serves a pending focus request, syncs the query and fixes the
    // scroll before rebuild_regions, so the regions use this frame's metrics and offset.
    metrics_ = measure_row_metrics(ctx.painter.text(), theme_);
    if (view_->peek().focus_search) {
      view_->borrow()->focus_search = false;
      focus_field(true);
      search_->select_all();
    }
    sync_field_text();
    clamp_list_scroll();
    keep_selection_in_view();
  }
  rebuild_regions();
  switch (mode_) {
    case PaneMode::Sidebar:
      draw_sidebar(ctx);
      break;
    case PaneMode::List:
      draw_list(ctx);
      break;
    case PaneMode::Reader:
      draw_reader(ctx);
      break;
  }
  draw_focus_ring(ctx);
}

void Pane::clamp_list_scroll() {
  const MailView& v = view_->peek();
  if (v.folder != scrolled_folder_ || v.query != scrolled_query_) {
    scrolled_folder_ = v.folder;
    scrolled_query_ = v.query;
    list_scroll_ = 0;
  }
  const RegionInput in = region_input();
  const float content = static_cast<float>(v.visible_rows().size()) * in.metrics.row_height;
  const float area = bounds_.bottom - list_rows_top(in, v);
  // The offset is kept within 0 to content minus area: 10 rows of 78 in a 500 area allow at most
  // 280.
  list_scroll_ = std::clamp(list_scroll_, 0.0f, std::max(0.0f, content - area));
}

void Pane::keep_selection_in_view() {
  const MailView& v = view_->peek();
  // Only a changed selection scrolls, so a wheel scroll away from an unchanged selection isn't
  // undone; a selection missing from the rows is ignored.
  if (v.selected == seen_selected_) return;
  seen_selected_ = v.selected;
  if (!v.selected) return;
  const auto& rows = v.visible_rows();
  const auto it = std::find_if(rows.begin(), rows.end(),
                               [&](const ListRow& r) { return r.message_id == *v.selected; });
  if (it == rows.end()) return;
  const RegionInput in = region_input();
  const float h = in.metrics.row_height;
  const float area = bounds_.bottom - list_rows_top(in, v);
  const float top = static_cast<float>(it - rows.begin()) * h;
  // A row above the view moves to its top, one below to its bottom: row 7 at height 78 has top
  // 546, and with a 400 area from scroll 0 the offset becomes 224.
  if (top < list_scroll_) {
    list_scroll_ = top;
  } else if (top + h > list_scroll_ + area) {
    list_scroll_ = std::max(0.0f, top + h - area);
  }
}

zarn_ui::CursorShape Pane::cursor(zarn_ui::Point p) const {
  const Region* r = region_at(regions_, p);
  if (r != nullptr && r->kind == RegionKind::SearchField) return zarn_ui::CursorShape::IBeam;
  if (r != nullptr) return zarn_ui::CursorShape::Hand;
  return zarn_ui::CursorShape::Arrow;
}

std::optional<std::string> Pane::hover_help(zarn_ui::Point p) const {
  if (mode_ == PaneMode::Reader) {
    // The notice chip wins, then the link under the pointer in the page, then attachments, and
    // only then the regions, which apply in every mode.
    if (chip_ && chip_->clickable && chip_->rect.contains(p)) return std::string(notice_chip_help);
    // Where a link leads, before it is followed.
    if (web_rect_ && web_rect_->contains(p) && html_.engine()) {
      if (std::string link = html_.engine()->hovered_link(); !link.empty()) return link;
    }
    for (const auto& a : attachments_) {
      // open_rect lies inside rect, so it is tested first or its part of the card would read as
      // saving.
      if (a.open_rect.contains(p)) return std::string("Open attachment");
      if (a.rect.contains(p)) return std::string("Save attachment");
    }
  }
  const Region* r = region_at(regions_, p);
  if (r == nullptr) return std::nullopt;
  return region_help(*r, view_->peek());
}

std::optional<zarn_ui::Rect> Pane::text_caret_rect() const {
  if (search_ && search_->focused()) return search_->text_caret_rect();
  return std::nullopt;
}

bool Pane::needs_animation_frame() const {
  if (animating_ || swipe_.swiping) return true;
  // view() is not const, hence the cast; the page's own animations keep frames coming.
  auto* view = const_cast<HtmlPage&>(html_).view();
  return view != nullptr && view->needs_animation_frame();
}

void Pane::draw_avatar(zarn_ui::Painter& painter, zarn_ui::Point centre, float radius,
                       const MailView& view, std::string_view address, std::string initials,
                       std::uint32_t seed) {
  const Rgba c = avatar_colour(address, seed, theme_accents(theme_));
  zarn_ui::AvatarLook look;
  look.initials = std::move(initials);
  look.background = zarn_ui::Color{c.r, c.g, c.b, c.a};
  zarn_ui::ImageSource* images = view.images.get();
  // A picture is asked for only with an image store and an address; otherwise, and while it loads
  // or fails, the initials on the accent colour are drawn.
  if (images != nullptr && !address.empty()) {
    look.picture_url = avatar_url(address, options_.avatar_base);
  }
  zarn_ui::draw_avatar(painter, centre, radius, look, images);
}

}  // namespace mail
