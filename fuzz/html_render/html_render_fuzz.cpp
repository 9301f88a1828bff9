// Feeds arbitrary bytes as a message's HTML body through the litehtml engine:
// the page is loaded with remote images blocked or allowed, laid out at a
// width taken from the input, drawn, scrolled and clicked.

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/null_painter.h"
#include "text_codec/base64.h"
#include "zarn_ui/painter.h"
#include "zarn_ui/text.h"
#include "zarn_web/litehtml_engine.h"

namespace {

using namespace zarn_ui;

// Draws nothing, but checks that every save is restored.
class BalancedPainter : public testing_support::NullPainter {
 public:
  void save() override { ++depth; }
  void restore() override { --depth; }
  int depth = 0;
};

// Serves every picture asked for as a 2 × 2 square.
class AnyPicture : public ImageSource {
 public:
  std::optional<Image> get(std::string_view) override {
    return *Image::from_rgba(2, 2, std::vector<std::uint8_t>(16, 128));
  }
};

constexpr std::string_view blocked_rules =
    R"([{"trigger":{"url-filter":"^https?://"},"action":{"type":"block"}}])";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool allow = (data[0] & 1) != 0;
  const float width = 40.0f + static_cast<float>(data[1]) * 4;
  const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string document =
      std::string(
          "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" "
          "content=\"default-src 'none'; style-src 'unsafe-inline' data:; img-src data:") +
      (allow ? " https: http:" : "") + ";\"></head><body>" + body + "</body></html>";

  zarn_web::LitehtmlOptions options;
  options.images = std::make_shared<AnyPicture>();
  options.decoder = [](std::span<const std::uint8_t> bytes) -> std::expected<Image, std::string> {
    if (bytes.empty()) return std::unexpected("empty");
    return *Image::from_rgba(1, 1, {bytes[0], 0, 0, 255});
  };
  options.open_link = [](const std::string&) {};
  zarn_web::LitehtmlEngine engine(options);
  engine.send(WebSetContentRules{std::string(allow ? "[]" : blocked_rules)});
  engine.send(
      WebLoadUrl{1, "data:text/html;charset=utf-8;base64," + text_codec::base64_encode(document)});
  const Rect viewport = Rect::xywh(0, 0, width, 300);
  engine.send(WebSetViewport{viewport, 1});
  BalancedPainter painter;
  engine.paint(painter, viewport);
  engine.send(WebInput{Wheel{{5, 5}, 0, 7, Wheel::Unit::Lines}});
  engine.send(WebInput{PointerMove{{10, 10}}});
  engine.send(WebInput{PointerPress{{10, 10}}});
  engine.send(WebInput{PointerRelease{{10, 10}}});
  engine.paint(painter, viewport);
  engine.take_reports();
  if (painter.depth != 0) __builtin_trap();  // every save is restored
  return 0;
}
