#pragma once
// The reader's HTML page: one web engine and one web view per reader pane,
// created on the first HTML message and kept; which page is loaded (message
// and block flag); and the remote-images choice, which holds for one message.
//
//   show(message, body) ─► remote-images flag reset for a new message
//                      ─► load_page when the message, the flag or a rebuild
//                         request differs from the loaded page
//   load_page ─► engine: content rules, then the data: URL of the page

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zarn_ui/web_view.h"

namespace mail {

class HtmlPage {
 public:
  using EngineFactory = std::function<std::shared_ptr<zarn_ui::WebEngine>()>;
  static constexpr std::string_view view_test_id = "mail_html_body";

  // `make_engine` is called once, on the first load; unset, the toolkit's
  // test engine is used (it renders nothing).
  explicit HtmlPage(EngineFactory make_engine = {});

  // Creates the engine and view on first use, sends the content rules and
  // the page URL, and records the page as loaded.
  void load_page(std::string_view message_id, std::string_view html_body, bool blocked);

  // A draw of `message_id` with an HTML body: resets the remote-images flag
  // when the message changed, and loads the page when it differs from the
  // loaded one. Returns the block flag the page was built with.
  bool show(std::string_view message_id, std::string_view html_body);

  // The page is built again on the next show() (no HTML body or no room).
  void request_rebuild() { loaded_.reset(); }
  // The notice chip's click: flips the remote-images flag and rebuilds.
  void toggle_remote_images();
  bool remote_images_allowed() const { return remote_images_; }

  // Whether the HTML presentation is shown instead of the text presentation.
  // Cleared when the engine is created; draw_html() sets it once the engine
  // has drawn the loaded page, and clears it when it cannot.
  bool html_presentation() const { return html_presentation_; }

  // The HTML presentation: the view placed on `body` at scale 1 and drawn
  // there. False (nothing drawn) when the engine cannot render the page;
  // then the text presentation stands in.
  bool draw_html(zarn_ui::DrawContext& ctx, const zarn_ui::Rect& body);

  zarn_ui::WebView* view() { return view_.get(); }

  // Pointer motion, the wheel, presses and releases over the HTML page
  // (drawn at `page`) go to its web view first; whether the view took the
  // event (a link is followed on its click).
  bool route_pointer(const zarn_ui::Event& event, const std::optional<zarn_ui::Rect>& page,
                     zarn_ui::EventContext& ctx);
  const std::shared_ptr<zarn_ui::WebEngine>& engine() const { return engine_; }

  // The loaded page; no value while a rebuild is due.
  struct Loaded {
    std::string message_id;
    bool blocked = true;
  };
  const std::optional<Loaded>& loaded() const { return loaded_; }

 private:
  EngineFactory make_engine_;
  std::shared_ptr<zarn_ui::WebEngine> engine_;
  std::unique_ptr<zarn_ui::WebView> view_;
  std::optional<Loaded> loaded_;
  bool remote_images_ = false;
  std::optional<std::string> remote_images_for_;
  bool html_presentation_ = false;
};

}  // namespace mail
