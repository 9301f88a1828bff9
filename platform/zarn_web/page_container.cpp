/*
 * Implements litehtml's document container on top of the toolkit. Text is measured and drawn
 * through one TextRenderer, and shapes and pictures through the painter that begin_paint()
 * supplies and end_paint() releases. Fonts live in fonts_ and are handed out as 1-based handles.
 * Pictures, link clicks and element creation go to PageResources and the layout budget, while base
 * URLs, captions and <link> elements are ignored and imported style sheets are left empty.
 */
#include "zarn_web/page_container.h"

#include <algorithm>
#include <cmath>

#include "text_codec/ascii.h"

namespace zarn_web {

namespace {

// Font sizes past this are drawn at it: a page cannot make the shaper build
// glyphs the size of a wall.
constexpr int max_font_px = 200;
// Tiles of one repeated background drawn at most.
constexpr int max_tiles = 400;

zarn_ui::Color colour(const litehtml::web_color& c) {
  return {c.red, c.green, c.blue, c.alpha};
}

zarn_ui::Rect rect(const litehtml::position& p) {
  return zarn_ui::Rect::xywh(static_cast<float>(p.x), static_cast<float>(p.y),
                             static_cast<float>(p.width), static_cast<float>(p.height));
}

// Only the haystack is lowered, so the needle must be given in lower case.
bool contains_nocase(std::string_view haystack, std::string_view needle) {
  const auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                              [](char a, char b) { return text_codec::to_lower(a) == b; });
  return it != haystack.end();
}

// Maps CSS weights to four steps: 400 gives 0, 500 gives 1, 650 gives 2 and 900 gives 3.
int weight_of(int css_weight) {
  if (css_weight >= 700) return 3;
  if (css_weight >= 600) return 2;
  if (css_weight >= 500) return 1;
  return 0;
}

// The painter takes one radius per box, so the largest corner is used for all; the 0 keeps
// negative values out.
float max_radius(const litehtml::border_radiuses& r) {
  return static_cast<float>(
      std::max({r.top_left_x, r.top_left_y, r.top_right_x, r.top_right_y, r.bottom_left_x,
                r.bottom_left_y, r.bottom_right_x, r.bottom_right_y, 0}));
}

}  // namespace

PageContainer::PageContainer(zarn_ui::TextRenderer& text, PageResources& resources)
    : text_(text), resources_(resources) {}

void PageContainer::end_paint() {
  if (painter_ != nullptr) {
    // Restores clips that set_clip() opened and del_clip() never closed, so none of the page's
    // saves stay on the painter's stack.
    for (; clips_ > 0; --clips_) painter_->restore();
  }
  clips_ = 0;
  painter_ = nullptr;
}

zarn_ui::TextStyle* PageContainer::font(litehtml::uint_ptr handle) {
  // Handles are index + 1, so 0 is never valid; a deleted font's slot stays empty and gives
  // nullptr.
  if (handle == 0 || handle > fonts_.size()) return nullptr;
  return fonts_[handle - 1].get();
}

litehtml::uint_ptr PageContainer::create_font(const litehtml::tchar_t* face, int size, int weight,
                                              litehtml::font_style italic, unsigned int decoration,
                                              litehtml::font_metrics* fm) {
  const std::string_view faces = face != nullptr ? face : "";
  auto style = std::make_unique<zarn_ui::TextStyle>();
  // A size of 500 draws at 200, and 0 at 1.
  style->size = static_cast<float>(std::clamp(size, 1, max_font_px));
  style->weight = weight_of(weight);
  style->italic = italic == litehtml::fontStyleItalic;
  style->underline = (decoration & litehtml::font_decoration_underline) != 0;
  style->strike = (decoration & litehtml::font_decoration_linethrough) != 0;
  // Monospace is guessed from the face list; any other face list leaves mono off.
  style->mono = contains_nocase(faces, "mono") || contains_nocase(faces, "courier") ||
                contains_nocase(faces, "consolas") || contains_nocase(faces, "menlo");
  if (fm != nullptr) {
    const float height = text_.line_height(*style);
    const float ascent = text_.ascent(*style);
    // A line height of 18.4 and an ascent of 14.6 give height 19, ascent 15, descent 4 and
    // x-height 7.
    fm->height = static_cast<int>(std::ceil(height));
    fm->ascent = static_cast<int>(std::round(ascent));
    fm->descent = std::max(fm->height - fm->ascent, 0);
    fm->x_height = static_cast<int>(std::round(ascent * 0.5f));
    // Spaces are drawn only when a line runs under or through them.
    fm->draw_spaces = style->underline || style->strike;
  }
  fonts_.push_back(std::move(style));
  // Slots are never reused, so a handle stays tied to one font until the container goes.
  return fonts_.size();
}

void PageContainer::delete_font(litehtml::uint_ptr handle) {
  if (handle != 0 && handle <= fonts_.size()) fonts_[handle - 1].reset();
}

int PageContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr handle) {
  const zarn_ui::TextStyle* style = font(handle);
  if (style == nullptr || text == nullptr) return 0;
  // Rounded up so litehtml never reserves less width than the text draws.
  return static_cast<int>(std::ceil(text_.measure(text, *style)));
}

void PageContainer::draw_text(litehtml::uint_ptr, const litehtml::tchar_t* text,
                              litehtml::uint_ptr handle, litehtml::web_color color,
                              const litehtml::position& pos) {
  const zarn_ui::TextStyle* style = font(handle);
  if (painter_ == nullptr || style == nullptr || text == nullptr) return;
  // Copied so the colour of one run does not change the shared font style.
  zarn_ui::TextStyle s = *style;
  s.color = colour(color);
  text_.draw(*painter_, text, {static_cast<float>(pos.x), static_cast<float>(pos.y)}, s);
}

int PageContainer::pt_to_px(int pt) const {
  // Integer maths at 96 pixels per inch: 12pt gives 16, and 10pt gives 13.
  return pt * 96 / 72;
}

int PageContainer::get_default_font_size() const {
  return 16;
}

const litehtml::tchar_t* PageContainer::get_default_font_name() const {
  return "sans-serif";
}

void PageContainer::draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker& marker) {
  if (painter_ == nullptr) return;
  const zarn_ui::Rect box = rect(marker.pos);
  const zarn_ui::Color c = colour(marker.color);
  switch (marker.marker_type) {
    case litehtml::list_style_type_circle:
      painter_->stroke_ellipse(box, c, 1);
      break;
    case litehtml::list_style_type_disc:
      painter_->fill_ellipse(box, c);
      break;
    case litehtml::list_style_type_square:
      painter_->fill_rect(box, c);
      break;
    default:
      break;  // numbered markers are text, drawn by the layout engine
  }
}

void PageContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t*, bool) {
  // Which URLs may load is decided by the resources, not here.
  if (src != nullptr) resources_.request_image(src);
}

void PageContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t*,
                                   litehtml::size& sz) {
  // Zero until the picture is available; the page is laid out again once it arrives.
  sz.width = sz.height = 0;
  if (src == nullptr) return;
  if (const auto picture = resources_.image(src)) {
    sz.width = picture->width();
    sz.height = picture->height();
  }
}

void PageContainer::draw_background(litehtml::uint_ptr, const litehtml::background_paint& bg) {
  if (painter_ == nullptr) return;
  const zarn_ui::Rect clip = rect(bg.clip_box);
  const float radius = max_radius(bg.border_radius);
  if (bg.image.empty()) {
    if (bg.color.alpha == 0) return;
    if (radius > 0) {
      painter_->fill_rounded_rect(clip, radius, colour(bg.color));
    } else {
      painter_->fill_rect(clip, colour(bg.color));
    }
    return;
  }
  const auto picture = resources_.image(bg.image);
  // A missing picture or an empty tile size draws nothing, which also keeps the tile loops from
  // stepping by zero.
  if (!picture || bg.image_size.width <= 0 || bg.image_size.height <= 0) return;
  const float w = static_cast<float>(bg.image_size.width);
  const float h = static_cast<float>(bg.image_size.height);
  const float x0 = static_cast<float>(bg.position_x);
  const float y0 = static_cast<float>(bg.position_y);
  const bool repeat_x = bg.repeat == litehtml::background_repeat_repeat ||
                        bg.repeat == litehtml::background_repeat_repeat_x;
  const bool repeat_y = bg.repeat == litehtml::background_repeat_repeat ||
                        bg.repeat == litehtml::background_repeat_repeat_y;
  // Tiles start at the positioned one and cover the clip box.
  float left = x0, top = y0;
  // Steps the first tile back to at or before the clip edge: x0 50, clip left 0 and width 30 give
  // ceil(50 / 30) = 2, so tiles start at -10. A position left of the clip moves right the same
  // way.
  if (repeat_x) left -= std::ceil((x0 - clip.left) / w) * w;
  if (repeat_y) top -= std::ceil((y0 - clip.top) / h) * h;
  painter_->save();
  painter_->clip(clip);
  int tiles = 0;
  // max_tiles caps the tiles across both loops, so a tiny tile over a large box cannot make
  // thousands of draws.
  for (float y = top; y < clip.bottom && tiles < max_tiles; y += h) {
    for (float x = left; x < clip.right && tiles < max_tiles; x += w) {
      painter_->draw_image(*picture, zarn_ui::Rect::xywh(x, y, w, h),
                           {.fit = zarn_ui::ImageFit::Stretch, .radius = 0});
      ++tiles;
      // Without repeat, a single tile is drawn at the position.
      if (!repeat_x) break;
    }
    if (!repeat_y) break;
  }
  painter_->restore();
}

void PageContainer::draw_borders(litehtml::uint_ptr, const litehtml::borders& borders,
                                 const litehtml::position& draw_pos, bool) {
  if (painter_ == nullptr) return;
  const zarn_ui::Rect r = rect(draw_pos);
  auto visible = [](const litehtml::border& b) {
    return b.width > 0 && b.style != litehtml::border_style_none &&
           b.style != litehtml::border_style_hidden && b.color.alpha > 0;
  };
  const float radius = max_radius(borders.radius);
  const auto& t = borders.top;
  // A rounded border is stroked only when all four widths match and the top edge is visible; the
  // top colour is then used for every side.
  if (radius > 0 && visible(t) && t.width == borders.left.width && t.width == borders.right.width &&
      t.width == borders.bottom.width) {
    const float w = static_cast<float>(t.width);
    // Inset by half the width so the stroke stays inside the border box.
    painter_->stroke_rounded_rect(r.inset(w / 2), radius, colour(t.color), w);
    return;
  }
  if (visible(borders.top)) {
    // Straight edges are filled as separate bands that overlap at the corners, where a later side
    // covers an earlier one.
    painter_->fill_rect({r.left, r.top, r.right, r.top + borders.top.width},
                        colour(borders.top.color));
  }
  if (visible(borders.bottom)) {
    painter_->fill_rect({r.left, r.bottom - borders.bottom.width, r.right, r.bottom},
                        colour(borders.bottom.color));
  }
  if (visible(borders.left)) {
    painter_->fill_rect({r.left, r.top, r.left + borders.left.width, r.bottom},
                        colour(borders.left.color));
  }
  if (visible(borders.right)) {
    painter_->fill_rect({r.right - borders.right.width, r.top, r.right, r.bottom},
                        colour(borders.right.color));
  }
}

void PageContainer::set_caption(const litehtml::tchar_t*) {}

void PageContainer::set_base_url(const litehtml::tchar_t*) {}

// <link> elements: style sheets, icons and prefetches from the network are
// never loaded.
void PageContainer::link(const std::shared_ptr<litehtml::document>&,
                         const litehtml::element::ptr&) {}

void PageContainer::on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) {
  if (url != nullptr) resources_.follow_link(url);
}

void PageContainer::set_cursor(const litehtml::tchar_t* cursor) {
  cursor_ = cursor != nullptr ? cursor : "auto";
}

void PageContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
  bool word_start = true;
  // Only ASCII letters change; capitalize raises the first letter after a space, tab or newline,
  // so "hello world" becomes "Hello World".
  for (char& c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool upper = tt == litehtml::text_transform_uppercase ||
                       (tt == litehtml::text_transform_capitalize && word_start);
    if (letter && upper && c >= 'a') c = static_cast<char>(c - 'a' + 'A');
    if (letter && tt == litehtml::text_transform_lowercase && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    // Judged on the character just handled, so any other character, punctuation included, ends the
    // word start.
    word_start = c == ' ' || c == '\t' || c == '\n';
  }
}

// @import and linked style sheets: the text stays empty, nothing is fetched.
void PageContainer::import_css(litehtml::tstring& text, const litehtml::tstring&,
                               litehtml::tstring&) {
  text.clear();
}

void PageContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool,
                             bool) {
  if (painter_ == nullptr) return;
  // The clip's radii are ignored; each clip is counted so del_clip() and end_paint() can undo it.
  painter_->save();
  painter_->clip(rect(pos));
  ++clips_;
}

void PageContainer::del_clip() {
  // A del_clip() with nothing to undo is ignored, keeping the painter's saves and restores
  // balanced.
  if (painter_ == nullptr || clips_ == 0) return;
  painter_->restore();
  --clips_;
}

void PageContainer::get_client_rect(litehtml::position& client) const {
  client = litehtml::position(0, 0, client_width_, client_height_);
}

std::shared_ptr<litehtml::element> PageContainer::create_element(
    const litehtml::tchar_t* tag_name, const litehtml::string_map&,
    const std::shared_ptr<litehtml::document>& doc) {
  // Without a budget, nullptr lets litehtml build its own elements, uncounted.
  if (budget_ == nullptr) return nullptr;  // the layout engine's own elements
  return counted_element(tag_name, doc, *budget_);
}

void PageContainer::get_media_features(litehtml::media_features& media) const {
  // Media queries see the client size as both the viewport and the device, on a colour screen at
  // 96 dpi.
  media.type = litehtml::media_type_screen;
  media.width = media.device_width = client_width_;
  media.height = media.device_height = client_height_;
  media.color = 8;
  media.monochrome = 0;
  media.color_index = 256;
  media.resolution = 96;
}

void PageContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
  // Fixed as English, with no culture.
  language = "en";
  culture.clear();
}

}  // namespace zarn_web
