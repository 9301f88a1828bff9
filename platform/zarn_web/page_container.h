#pragma once
// The bridge between litehtml and the toolkit: fonts are text styles measured
// with the TextRenderer that draws them (a measured width is the drawn
// width), boxes, borders, pictures and text are drawn through the Painter,
// and every network request the layout engine asks for is answered here:
// pictures only through `PageResources`, style sheets never.

#include <litehtml.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zarn_ui/image.h"
#include "zarn_ui/painter.h"
#include "zarn_ui/text.h"
#include "zarn_web/layout_budget.h"

namespace zarn_web {

// What the page may show and do, decided by the engine.
class PageResources {
 public:
  virtual ~PageResources() = default;
  // Starts fetching the picture when allowed; never blocks.
  virtual void request_image(const std::string& url) = 0;
  // The picture when it is allowed and has arrived.
  virtual std::optional<zarn_ui::Image> image(const std::string& url) = 0;
  // A followed link.
  virtual void follow_link(const std::string& url) = 0;
};

class PageContainer final : public litehtml::document_container {
 public:
  PageContainer(zarn_ui::TextRenderer& text, PageResources& resources);

  // Block elements count their layouts against this budget; none: litehtml's
  // own elements.
  void set_layout_budget(LayoutBudget* budget) { budget_ = budget; }

  void set_client_size(int width, int height) {
    client_width_ = width;
    client_height_ = height;
  }
  // Drawing goes to `painter` until end_paint().
  void begin_paint(zarn_ui::Painter& painter) { painter_ = &painter; }
  void end_paint();
  const std::string& cursor() const { return cursor_; }

  litehtml::uint_ptr create_font(const litehtml::tchar_t* face, int size, int weight,
                                 litehtml::font_style italic, unsigned int decoration,
                                 litehtml::font_metrics* fm) override;
  void delete_font(litehtml::uint_ptr font) override;
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override;
  void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr font,
                 litehtml::web_color color, const litehtml::position& pos) override;
  int pt_to_px(int pt) const override;
  int get_default_font_size() const override;
  const litehtml::tchar_t* get_default_font_name() const override;
  void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
  void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                  bool redraw_on_ready) override;
  void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                      litehtml::size& sz) override;
  void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
  void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                    const litehtml::position& draw_pos, bool root) override;
  void set_caption(const litehtml::tchar_t* caption) override;
  void set_base_url(const litehtml::tchar_t* base_url) override;
  void link(const std::shared_ptr<litehtml::document>& doc,
            const litehtml::element::ptr& el) override;
  void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override;
  void set_cursor(const litehtml::tchar_t* cursor) override;
  void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
  void import_css(litehtml::tstring& text, const litehtml::tstring& url,
                  litehtml::tstring& baseurl) override;
  void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& radius,
                bool valid_x, bool valid_y) override;
  void del_clip() override;
  void get_client_rect(litehtml::position& client) const override;
  std::shared_ptr<litehtml::element> create_element(
      const litehtml::tchar_t* tag_name, const litehtml::string_map& attributes,
      const std::shared_ptr<litehtml::document>& doc) override;
  void get_media_features(litehtml::media_features& media) const override;
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

 private:
  zarn_ui::TextStyle* font(litehtml::uint_ptr handle);

  zarn_ui::TextRenderer& text_;
  PageResources& resources_;
  zarn_ui::Painter* painter_ = nullptr;
  std::vector<std::unique_ptr<zarn_ui::TextStyle>> fonts_;
  int clips_ = 0;
  LayoutBudget* budget_ = nullptr;
  int client_width_ = 0, client_height_ = 0;
  std::string cursor_ = "auto";
};

}  // namespace zarn_web
