#pragma once
// The toolkit's text measurement as the list model's elision wants it.

#include "model/conversations/elide.h"
#include "zarn_ui/text.h"

namespace mail {

class PaneTextMeasure final : public TextMeasure {
 public:
  explicit PaneTextMeasure(zarn_ui::TextRenderer& text) : text_(text) {}
  float width(std::string_view text, int weight, float size) const override {
    return text_.measure(text, zarn_ui::TextStyle{.size = size, .weight = weight});
  }

 private:
  zarn_ui::TextRenderer& text_;
};

}  // namespace mail
