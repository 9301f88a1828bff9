/*
 * Runs a litehtml page behind the toolkit's command and report channel. send() queues commands and
 * the WebLoadStarted report under mutex_; pump(), reached from take_reports() and paint() on the
 * UI thread, swaps the queue out and applies each command to the single Page, which holds the
 * markup, the litehtml document, its PageContainer and the picture caches. A load goes through
 * open() and then parse(), which needs a text renderer. paint() parses again if the renderer
 * changed, takes in arrived pictures, lays out when due and draws the scrolled window; any failure
 * clears the page and reports WebLoadFailed.
 */
#include "zarn_web/litehtml_engine.h"

#include <litehtml.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "zarn_ui/link.h"
#include "zarn_ui/painter.h"
#include "zarn_ui/text.h"
#include "zarn_web/content_policy.h"
#include "zarn_web/data_url.h"
#include "zarn_web/layout_budget.h"
#include "zarn_web/page_container.h"
#include "zarn_web/user_agent_css.h"

namespace zarn_web {

namespace {

// Wheel lines become points: three lines scroll 60.
constexpr float wheel_line = 20;  // points per wheel line, as the toolkit's scroll views
// Once this many data: URLs are cached, further ones are recorded as not shown without being
// decoded.
constexpr std::size_t max_inline_images = 256;

}  // namespace

struct LitehtmlEngine::Page final : PageResources {
  // The user-agent style sheet is parsed once into the context that every later parse of this page
  // reuses.
  explicit Page(const LitehtmlOptions& options) : options(options) {
    context.load_master_stylesheet(user_agent_css);
  }
  ~Page() override { document.reset(); }

  // Refers to the engine's options_, which is declared before page_ and so outlives the Page.
  const LitehtmlOptions& options;
  ContentRules rules;
  litehtml::context context;

  // The page being shown.
  std::uint64_t load = 0;
  std::string markup;  // bounded; empty until a load
  ContentPolicy policy;
  // Set by open() and cleared at the start of parse(); parsing waits while no text renderer is at
  // hand.
  bool parse_due = false;
  std::unique_ptr<PageContainer> container;
  LayoutBudget budget;
  zarn_ui::TextRenderer* laid_out_with = nullptr;
  litehtml::document::ptr document;
  // -1 matches no real width (lay_out uses at least 1), so the first lay_out after a parse always
  // runs.
  int layout_width = -1;
  bool layout_due = true;

  zarn_ui::Rect viewport;
  float scroll = 0;

  // An empty entry records a data: picture that could not be read or decoded, so it is not tried
  // again.
  std::map<std::string, std::optional<zarn_ui::Image>, std::less<>> inline_images;
  std::set<std::string, std::less<>> waiting;  // remote pictures asked for, not yet here
  std::set<std::string, std::less<>> asked;    // every remote picture asked for
  std::string hovered_link;                    // the link under the pointer

  // --- what the page may load --------------------------------------------

  bool allowed(std::string_view url) const {
    const std::string scheme = url_scheme(url);
    // Inline pictures are decided by the page's policy alone; the image source and the content
    // rules apply only to http and https.
    if (scheme == "data") return policy.allows_image(url);
    if (scheme != "https" && scheme != "http") return false;
    return options.images && policy.allows_image(url) && !rules.blocks(url, ResourceType::Image);
  }

  const std::optional<zarn_ui::Image>& inline_image(const std::string& url) {
    if (auto it = inline_images.find(url); it != inline_images.end()) return it->second;
    std::optional<zarn_ui::Image> picture;
    if (options.decoder && inline_images.size() < max_inline_images) {
      if (auto data = read_data_url(url, options.max_inline_image)) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data->bytes.data());
        if (auto decoded = options.decoder({bytes, data->bytes.size()})) picture = *decoded;
      }
    }
    return inline_images.emplace(url, std::move(picture)).first->second;
  }

  void request_image(const std::string& url) override {
    if (!allowed(url)) return;
    if (url_scheme(url) == "data") {
      inline_image(url);
      return;
    }
    asked.insert(url);
    // A picture the source cannot give yet is remembered; take_in_pictures() asks again on each
    // paint.
    if (!options.images->get(url)) waiting.insert(url);
  }

  std::optional<zarn_ui::Image> image(const std::string& url) override {
    if (!allowed(url)) return std::nullopt;
    if (url_scheme(url) == "data") return inline_image(url);
    return options.images->get(url);
  }

  void follow_link(const std::string& url) override {
    const std::string scheme = url_scheme(url);
    if (scheme != "http" && scheme != "https" && scheme != "mailto") return;
    if (options.open_link) {
      options.open_link(url);
    } else {
      (void)zarn_ui::link::try_os_open(url);  // a desktop without an opener: nothing happens
    }
  }

  // --- loading and layout --------------------------------------------------

  void clear() {
    // The document is released before the container it calls into. The content rules, viewport and
    // load number are kept.
    document.reset();
    container.reset();
    markup.clear();
    inline_images.clear();
    waiting.clear();
    asked.clear();
    hovered_link.clear();
    scroll = 0;
    layout_width = -1;
    parse_due = false;
  }

  // Reads the page; an error when it is not one this engine shows.
  std::expected<void, std::string> open(std::string_view url) {
    clear();
    if (rules.blocks(url, ResourceType::Document))
      return std::unexpected("blocked by the content rules");
    // about:blank parses the emptied markup into an empty page; the content rules are checked
    // before it too.
    if (url_scheme(url) == "about" && url.substr(url.find(':') + 1) == "blank") {
      parse_due = true;
      return {};
    }
    auto data = read_data_url(url, options.max_page_bytes);
    if (!data) return std::unexpected("only data: pages are shown: " + data.error());
    if (data->media_type != "text/html") return std::unexpected("not an HTML page");
    auto bounded = bound_markup(data->bytes, options.limits);
    if (!bounded) return std::unexpected(bounded.error());
    markup = std::move(bounded->html);
    policy = ContentPolicy(bounded->policies);
    parse_due = true;
    return {};
  }

  std::expected<void, std::string> parse(zarn_ui::TextRenderer& text) {
    // Cleared first so a parse that fails is not retried on every pump.
    parse_due = false;
    document.reset();
    container = std::make_unique<PageContainer>(text, *this);
    budget.max_steps = options.max_layout_steps;
    container->set_layout_budget(&budget);
    container->set_client_size(static_cast<int>(viewport.width()),
                               static_cast<int>(viewport.height()));
    laid_out_with = &text;
    try {
      document = litehtml::document::createFromString(markup.c_str(), container.get(), &context);
    } catch (const std::exception& e) {
      document.reset();
      return std::unexpected(std::string("the page could not be read: ") + e.what());
    }
    if (!document || !document->root()) return std::unexpected("the page could not be read");
    layout_width = -1;
    return {};
  }

  std::expected<void, std::string> lay_out() {
    const int width = std::max(1, static_cast<int>(viewport.width()));
    // Lays out only when the width changed or something set layout_due, such as a hover change or
    // a picture that arrived.
    if (!document || (width == layout_width && !layout_due)) return {};
    container->set_client_size(width, static_cast<int>(viewport.height()));
    // Steps are counted per layout, so the budget bounds one layout and not the page's whole life.
    budget.steps = 0;
    try {
      // Re-evaluates media queries against the client size set just above, before laying out.
      document->media_changed();
      document->render(width);
    } catch (const LayoutBudgetExceeded& e) {
      document.reset();
      return std::unexpected(e.what());
    } catch (const std::exception& e) {
      document.reset();
      return std::unexpected(std::string("the page could not be laid out: ") + e.what());
    }
    layout_width = width;
    layout_due = false;
    clamp_scroll();
    return {};
  }

  float height() const { return document ? static_cast<float>(document->height()) : 0; }

  void clamp_scroll() {
    // With a height of 1000 and a viewport 300 high, scroll stays within 0 to 700; a page shorter
    // than the viewport pins it at 0.
    scroll = std::clamp(scroll, 0.0f, std::max(0.0f, height() - viewport.height()));
  }

  // Remote pictures that arrived since the last frame change the layout.
  void take_in_pictures() {
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (options.images && options.images->get(*it)) {
        it = waiting.erase(it);
        // Set even at an unchanged width, since the picture's real size now changes the layout.
        layout_due = true;
      } else {
        ++it;
      }
    }
  }

  // The target of the link at a page point: the nearest <a href> around the
  // element there, when its scheme is one that is followed.
  std::string link_at(int x, int y, int client_x, int client_y) {
    if (!document || !document->root()) return {};
    litehtml::element::ptr el = document->root()->get_element_by_point(x, y, client_x, client_y);
    // Walks at most 64 ancestors; the nearest <a> decides, so an <a> without href or with another
    // scheme gives no link even inside an outer one.
    for (int depth = 0; el && depth < 64; ++depth, el = el->parent()) {
      const char* tag = el->get_tagName();
      if (tag == nullptr || std::string_view(tag) != "a") continue;
      const char* href = el->get_attr("href");
      if (href == nullptr) return {};
      const std::string scheme = url_scheme(href);
      if (scheme != "http" && scheme != "https" && scheme != "mailto") return {};
      return href;
    }
    return {};
  }

  // Returns whether the page looks different afterwards.
  bool input(const zarn_ui::Event& event) {
    if (!document) return false;
    litehtml::position::vector boxes;
    const auto* pos = zarn_ui::event_position(event);
    const int x = pos ? static_cast<int>(pos->x) : 0;
    const int y = pos ? static_cast<int>(pos->y) : 0;
    // litehtml takes page coordinates and client coordinates; only y is moved by the scroll, as
    // there is no horizontal scroll.
    const int page_y = y + static_cast<int>(scroll);
    bool changed = false;
    try {
      if (const auto* wheel = std::get_if<zarn_ui::Wheel>(&event)) {
        const float dy =
            wheel->unit == zarn_ui::Wheel::Unit::Lines ? wheel->dy * wheel_line : wheel->dy;
        const float before = scroll;
        scroll += dy;
        clamp_scroll();
        // Scrolling reports a change only when the clamped offset moved, and needs no layout.
        return scroll != before;
      }
      if (std::holds_alternative<zarn_ui::PointerMove>(event)) {
        changed = document->on_mouse_over(x, page_y, x, y, boxes);
        hovered_link = link_at(x, page_y, x, y);
      } else if (const auto* press = std::get_if<zarn_ui::PointerPress>(&event)) {
        if (press->button == zarn_ui::PointerButton::Left) {
          changed = document->on_lbutton_down(x, page_y, x, y, boxes);
        }
      } else if (const auto* release = std::get_if<zarn_ui::PointerRelease>(&event)) {
        if (release->button == zarn_ui::PointerButton::Left) {
          changed = document->on_lbutton_up(x, page_y, x, y, boxes);
        }
      } else if (std::holds_alternative<zarn_ui::PointerLeave>(event)) {
        changed = document->on_mouse_leave(boxes);
        hovered_link.clear();
      }
    } catch (const std::exception&) {
      return false;
    }
    if (changed) layout_due = true;  // hover styles may move boxes
    return changed;
  }
};

LitehtmlEngine::LitehtmlEngine(LitehtmlOptions options)
    : options_(std::move(options)), page_(std::make_unique<Page>(options_)) {}

LitehtmlEngine::~LitehtmlEngine() = default;

void LitehtmlEngine::send(zarn_ui::WebCommand command) {
  {
    std::lock_guard lock(mutex_);
    if (const auto* load = std::get_if<zarn_ui::WebLoadUrl>(&command)) {
      // The start is reported at once, before the load is carried out on the UI thread.
      reports_.emplace_back(std::in_place_type<zarn_ui::WebLoadStarted>, load->load);
    }
    queue_.push_back(std::move(command));
  }
  wake();
}

void LitehtmlEngine::wake() {
  // The waker is copied under the lock and called after it, so a waker that calls send() does not
  // block on mutex_.
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    wake = wake_;
  }
  if (wake) wake();
}

void LitehtmlEngine::set_waker(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void LitehtmlEngine::pump(zarn_ui::TextRenderer* text) {
  std::vector<zarn_ui::WebCommand> commands;
  {
    std::lock_guard lock(mutex_);
    // Commands sent while this pump runs wait in the fresh queue for the next one.
    commands.swap(queue_);
  }
  std::vector<zarn_ui::WebReport> reports;
  Page& page = *page_;
  bool redraw = false;
  auto finish = [&](std::expected<void, std::string> outcome) {
    if (outcome) {
      reports.emplace_back(std::in_place_type<zarn_ui::WebLoadFinished>, page.load);
    } else {
      page.clear();
      reports.emplace_back(std::in_place_type<zarn_ui::WebLoadFailed>, page.load, outcome.error());
    }
    redraw = true;
  };
  for (zarn_ui::WebCommand& command : commands) {
    if (auto* rules = std::get_if<zarn_ui::WebSetContentRules>(&command)) {
      if (auto parsed = ContentRules::parse(rules->rules_json)) {
        page.rules = std::move(*parsed);
      } else {
        reports.emplace_back(std::in_place_type<zarn_ui::WebRulesRejected>, parsed.error());
      }
    } else if (auto* load = std::get_if<zarn_ui::WebLoadUrl>(&command)) {
      page.load = load->load;
      // A successful open only marks the page due for parsing; the report comes from the parse.
      if (auto opened = page.open(load->url); !opened) finish(opened);
    } else if (auto* viewport = std::get_if<zarn_ui::WebSetViewport>(&command)) {
      // Only a width change needs a new layout; a new height only clamps the scroll.
      if (viewport->viewport.width() != page.viewport.width()) page.layout_due = true;
      page.viewport = viewport->viewport;
      page.clamp_scroll();
    } else if (auto* input = std::get_if<zarn_ui::WebInput>(&command)) {
      redraw |= page.input(input->event);
    }
    // A load parses before later commands (input, another load) are carried out.
    if (page.parse_due && text != nullptr) finish(page.parse(*text));
  }
  // Also parses a load left by an earlier pump that had no renderer, even when no commands came.
  if (page.parse_due && text != nullptr) finish(page.parse(*text));
  if (!reports.empty()) {
    std::lock_guard lock(mutex_);
    for (auto& r : reports) reports_.push_back(std::move(r));
  }
  if (redraw) wake();
}

std::vector<zarn_ui::WebReport> LitehtmlEngine::take_reports() {
  // Without a configured renderer the host's shared one is tried; a logic_error from shared_text()
  // is taken to mean none is installed.
  zarn_ui::TextRenderer* text = options_.text;
  if (text == nullptr) {
    try {
      text = &zarn_ui::shared_text();
    } catch (const std::logic_error&) {
      text = nullptr;  // the load waits for the next paint
    }
  }
  pump(text);
  std::lock_guard lock(mutex_);
  std::vector<zarn_ui::WebReport> out;
  out.swap(reports_);
  return out;
}

bool LitehtmlEngine::paint(zarn_ui::Painter& painter, const zarn_ui::Rect& viewport) {
  Page& page = *page_;
  if (viewport.width() != page.viewport.width()) page.layout_due = true;
  page.viewport = viewport;
  pump(&painter.text());
  if (!page.document) return false;
  // Measured with another renderer than the one drawing: measure again.
  if (page.laid_out_with != &painter.text()) {
    if (auto parsed = page.parse(painter.text()); !parsed) {
      const std::uint64_t load = page.load;
      page.clear();
      std::lock_guard lock(mutex_);
      reports_.emplace_back(std::in_place_type<zarn_ui::WebLoadFailed>, load, parsed.error());
      return false;
    }
  }
  page.take_in_pictures();
  if (auto laid = page.lay_out(); !laid) {
    const std::uint64_t load = page.load;
    page.clear();
    std::lock_guard lock(mutex_);
    reports_.emplace_back(std::in_place_type<zarn_ui::WebLoadFailed>, load, laid.error());
    return false;
  }
  painter.save();
  painter.clip(viewport);
  // The scroll is rounded so the translation matches the integer clip top below: at a scroll of
  // 120.4 both use 120.
  painter.translate(viewport.left, viewport.top - std::round(page.scroll));
  const int top = static_cast<int>(std::round(page.scroll));
  const litehtml::position clip(0, top, static_cast<int>(viewport.width()),
                                static_cast<int>(viewport.height()));
  // begin_paint and end_paint bracket the draw so the container's callbacks have a painter and
  // leftover clips are restored.
  page.container->begin_paint(painter);
  page.document->draw(0, 0, 0, &clip);
  page.container->end_paint();
  painter.restore();
  return true;
}

float LitehtmlEngine::content_height() const {
  return page_->height();
}

float LitehtmlEngine::scroll_offset() const {
  return page_->scroll;
}

std::string LitehtmlEngine::hovered_link() const {
  return page_->hovered_link;
}

zarn_ui::RemotePictures LitehtmlEngine::remote_pictures() const {
  zarn_ui::RemotePictures out;
  out.asked = page_->asked.size();
  if (!options_.images) return out;
  for (const auto& url : page_->asked) {
    // Counts from the waiting set as of the last paint; a picture still waiting counts as failed
    // only when the source says so.
    if (!page_->waiting.contains(url))
      ++out.arrived;
    else if (options_.images->failed(url))
      ++out.failed;
  }
  return out;
}

std::uint64_t LitehtmlEngine::layout_steps() const {
  return page_->budget.steps;
}

}  // namespace zarn_web
