#pragma once
// A web engine that renders, behind the toolkit's engine command channel.
// Pages come as data: URLs (nothing else is loaded), are bounded against
// hostile markup, laid out by litehtml (which has no script engine) and drawn
// through the toolkit painter, scrolled inside the viewport.
//
// Loads are decided by the page's content-security policies (meta tags) and
// the content rules together; only pictures are ever fetched, through the
// image source, never blocking a frame: a picture that arrives later is laid
// out on the frame after the image source's wake-up. Style sheets, fonts,
// scripts and frames from the network are never requested. A followed link
// opens outside the application only for http, https and mailto targets.
//
// send() may be called from any thread; the other calls belong to the UI
// thread, where commands are carried out (in take_reports() and paint()).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zarn_ui/image.h"
#include "zarn_ui/web_view.h"
#include "zarn_web/bounded_markup.h"

namespace zarn_ui {
class TextRenderer;
}

namespace zarn_web {

struct LitehtmlOptions {
  // Remote pictures (the toolkit's ImageStore); none: never fetched.
  std::shared_ptr<zarn_ui::ImageSource> images;
  // Pictures inside data: URLs; unset: not shown.
  zarn_ui::ImageDecoder decoder;
  // A followed http, https or mailto link; unset: the desktop's URL opener
  // (a failure to start it then goes unreported: callers that can tell the
  // person pass their own).
  std::function<void(const std::string&)> open_link;
  // Measures text for loads outside drawing; unset: the host's shared
  // renderer when one is installed, else the load waits for the next paint.
  zarn_ui::TextRenderer* text = nullptr;
  MarkupLimits limits;
  std::size_t max_page_bytes = 8u << 20;    // a larger data: page fails to load
  std::size_t max_inline_image = 4u << 20;  // a larger data: picture is not shown
  // Block boxes laid out in one layout of the page, counting each time a box
  // is laid out again (tables lay their cells out several times, so nesting
  // multiplies it; layout_budget.h): a page whose layout passes this is
  // dropped and fails to load. 0: no bound.
  std::uint64_t max_layout_steps = 200'000;
};

class LitehtmlEngine final : public zarn_ui::WebEngine {
 public:
  explicit LitehtmlEngine(LitehtmlOptions options = {});
  ~LitehtmlEngine() override;
  LitehtmlEngine(const LitehtmlEngine&) = delete;
  LitehtmlEngine& operator=(const LitehtmlEngine&) = delete;

  void send(zarn_ui::WebCommand command) override;
  std::vector<zarn_ui::WebReport> take_reports() override;
  bool paint(zarn_ui::Painter& painter, const zarn_ui::Rect& viewport) override;
  void set_waker(std::function<void()> wake) override;
  zarn_ui::RemotePictures remote_pictures() const override;
  std::string hovered_link() const override;

  // The page's laid-out height and how far it is scrolled, in points.
  float content_height() const;
  float scroll_offset() const;
  // Block boxes laid out by the last layout (layout_budget.h).
  std::uint64_t layout_steps() const;

 private:
  struct Page;
  void pump(zarn_ui::TextRenderer* text);
  void wake();

  LitehtmlOptions options_;
  std::mutex mutex_;  // guards the queue, the reports and the waker
  std::vector<zarn_ui::WebCommand> queue_;
  std::vector<zarn_ui::WebReport> reports_;
  std::function<void()> wake_;
  std::unique_ptr<Page> page_;  // UI thread only
};

}  // namespace zarn_web
