#pragma once
// A painter that draws nothing, for tests and fuzz targets: derive from it and
// override only what a test records. Its text renderer is a FakeText.

#include "support/fake_text.h"
#include "zarn_ui/painter.h"

namespace testing_support {

class NullPainter : public zarn_ui::Painter {
 public:
  void fill_rect(const zarn_ui::Rect&, zarn_ui::Color) override {}
  void fill_rounded_rect(const zarn_ui::Rect&, float, zarn_ui::Color) override {}
  void stroke_rounded_rect(const zarn_ui::Rect&, float, zarn_ui::Color, float) override {}
  void fill_ellipse(const zarn_ui::Rect&, zarn_ui::Color) override {}
  void stroke_ellipse(const zarn_ui::Rect&, zarn_ui::Color, float) override {}
  void line(zarn_ui::Point, zarn_ui::Point, zarn_ui::Color, float, zarn_ui::LineCap) override {}
  void fill_path(const zarn_ui::Path&, zarn_ui::Color) override {}
  void stroke_path(const zarn_ui::Path&, zarn_ui::Color, float, zarn_ui::LineCap) override {}
  void fill_rounded_rect_gradient(const zarn_ui::Rect&, float, zarn_ui::Color,
                                  zarn_ui::Color) override {}
  void draw_image(const zarn_ui::Image&, const zarn_ui::Rect&,
                  const zarn_ui::ImageStyle&) override {}
  void save() override {}
  void restore() override {}
  void clip(const zarn_ui::Rect&) override {}
  void translate(float, float) override {}
  zarn_ui::TextRenderer& text() override { return text_; }

 protected:
  FakeText text_;
};

}  // namespace testing_support
