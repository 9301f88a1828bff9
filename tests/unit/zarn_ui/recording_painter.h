/*
 * Keeps a copy of each filled ellipse, each rounded-rectangle outline and each image draw in
 * public vectors, in call order, so tests can inspect them after drawing. Every other call is left
 * to NullPainter, and texts() returns the base's text_.drawn list.
 */
#pragma once
// A painter that records the shapes and pictures it is asked to draw.

#include <string>
#include <vector>

#include "support/null_painter.h"

namespace testing_support {

class RecordingPainter : public NullPainter {
 public:
  struct Picture {
    zarn_ui::Image image;
    zarn_ui::Rect dest;
    zarn_ui::ImageStyle style;
  };
  struct Ellipse {
    zarn_ui::Rect rect;
    zarn_ui::Color colour;
  };
  struct Outline {
    zarn_ui::Rect rect;
    float width = 0;
  };

  void fill_ellipse(const zarn_ui::Rect& r, zarn_ui::Color c) override {
    ellipses.push_back({r, c});
  }
  // Only the rectangle and the stroke width are kept; the radius and colour are dropped, so tests
  // cannot check them.
  void stroke_rounded_rect(const zarn_ui::Rect& r, float /*radius*/, zarn_ui::Color /*c*/,
                           float width) override {
    outlines.push_back({r, width});
  }
  void draw_image(const zarn_ui::Image& image, const zarn_ui::Rect& dest,
                  const zarn_ui::ImageStyle& style) override {
    pictures.push_back({image, dest, style});
  }

  const std::vector<std::string>& texts() const { return text_.drawn; }

  std::vector<Picture> pictures;
  std::vector<Ellipse> ellipses;
  std::vector<Outline> outlines;
};

}  // namespace testing_support
