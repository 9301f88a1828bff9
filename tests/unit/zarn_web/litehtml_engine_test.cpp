// The litehtml engine behind the command channel, with fixed text metrics
// (every character 0.6 × size wide, lines 1.25 × size high) and a fake image
// source that records what is asked of it.

#include "zarn_web/litehtml_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "support/null_painter.h"
#include "zarn_ui/painter.h"

using namespace zarn_ui;
using zarn_web::LitehtmlEngine;
using zarn_web::LitehtmlOptions;

namespace {

// Encodes bytes as standard base64 with padding. Each full group of three bytes is packed into 24
// bits and written as four 6-bit indices into the alphabet, highest first. One leftover byte gives
// two characters and "==", two give three characters and "=". For example, two input bytes give
// three characters and one '='.
std::string b64(std::string_view in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // The condition needs three bytes still left, so after the loop zero, one or two bytes remain,
  // and those are handled below.
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v =
        (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += a[(v >> s) & 63];
  }
  if (i + 1 == in.size()) {
    const unsigned v = (unsigned char)in[i] << 16;
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    out += a[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Wraps markup in a base64 data: URL, so a page loads with no network, and quotes, '#' and '%' in
// the markup need no escaping.
std::string page(std::string_view html) {
  return "data:text/html;charset=utf-8;base64," + b64(html);
}

// The policy goes in a head meta tag. A body margin of 0 puts the content at the page origin,
// where the pointer tests aim.
std::string with_policy(std::string_view policy, std::string_view body) {
  return "<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"" +
         std::string(policy) + "\"></head><body style=\"margin:0\">" + std::string(body) +
         "</body></html>";
}

// blocked_rules blocks every http or https URL. allowed_rules blocks them only for scripts, style
// sheets, fonts and raw loads, so pictures are not blocked.
constexpr std::string_view blocked_rules =
    R"([{"trigger":{"url-filter":"^https?://"},"action":{"type":"block"}}])";
constexpr std::string_view allowed_rules =
    R"([{"trigger":{"url-filter":"^https?://","resource-type":["script","style-sheet","font","raw"]},"action":{"type":"block"}}])";

// Records every filled rectangle and drawn picture; texts() gives the strings the base painter
// kept as drawn.
class Canvas : public testing_support::NullPainter {
 public:
  void fill_rect(const Rect& r, Color c) override { fills.push_back({r, c}); }
  void draw_image(const Image& image, const Rect& dest, const ImageStyle&) override {
    pictures.push_back({image, dest});
  }

  const std::vector<std::string>& texts() const { return text_.drawn; }
  struct Fill {
    Rect rect;
    Color colour;
  };
  struct Picture {
    Image image;
    Rect dest;
  };
  std::vector<Fill> fills;
  std::vector<Picture> pictures;
};

// Pictures by URL: records every URL asked for; serves those put in `ready`.
class FakeImages : public ImageSource {
 public:
  // The URL is recorded even when it is not served, so asked lists requests whether they succeeded
  // or not. Filling ready after a load lets a picture arrive later.
  std::optional<Image> get(std::string_view url) override {
    asked.insert(std::string(url));
    if (auto it = ready.find(std::string(url)); it != ready.end()) return it->second;
    return std::nullopt;
  }
  std::set<std::string> asked;
  std::map<std::string, Image> ready;
};

Image solid(int w, int h) {
  // The pixel count is computed in std::size_t, so w * h * 4 is not done in int. The bytes all
  // hold 200.
  return *Image::from_rgba(w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 200));
}

struct Loaded {
  std::vector<WebReport> reports;
  bool painted = false;
};

const Rect viewport = Rect::xywh(0, 0, 400, 300);

// Rules are sent before the load so they apply to it. Then come the load (id 1), the viewport and
// one paint. Reports are taken last, so they cover everything the sends and the paint produced.
Loaded load(LitehtmlEngine& engine, Canvas& canvas, std::string_view rules,
            const std::string& url) {
  engine.send(WebSetContentRules{std::string(rules)});
  engine.send(WebLoadUrl{1, url});
  engine.send(WebSetViewport{viewport, 1});
  Loaded out;
  out.painted = engine.paint(canvas, viewport);
  out.reports = engine.take_reports();
  return out;
}

bool finished(const Loaded& l) {
  for (const auto& r : l.reports) {
    if (std::holds_alternative<WebLoadFinished>(r)) return true;
  }
  return false;
}

bool failed(const Loaded& l) {
  for (const auto& r : l.reports) {
    if (std::holds_alternative<WebLoadFailed>(r)) return true;
  }
  return false;
}

// Matches a substring of any drawn string.
bool drew(const Canvas& c, std::string_view word) {
  for (const auto& t : c.texts()) {
    if (t.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

TEST(LitehtmlEngine, LoadsADataPageAndDrawsItsText) {
  LitehtmlEngine engine;
  Canvas canvas;
  const Loaded l =
      load(engine, canvas, blocked_rules,
           page("<h1>Weekly</h1><p>Hello <b>there</b></p><table><tr><td>cell</td></tr></table>"));
  ASSERT_FALSE(l.reports.empty());
  EXPECT_TRUE(std::holds_alternative<WebLoadStarted>(l.reports.front()));
  EXPECT_TRUE(finished(l));
  EXPECT_TRUE(l.painted);
  for (const char* word : {"Weekly", "Hello", "there", "cell"})
    EXPECT_TRUE(drew(canvas, word)) << word;
  EXPECT_GT(engine.content_height(), 0);
}

TEST(LitehtmlEngine, LoadsAPageOfHundredsOfKilobytes) {
  std::string big;
  while (big.size() < (300u << 10)) big += "<p>Paragraph with some words in it.</p>";
  big += "<p>TheEnd</p>";
  LitehtmlEngine engine;
  Canvas canvas;
  const Loaded l = load(engine, canvas, blocked_rules, page(big));
  EXPECT_TRUE(finished(l));
  EXPECT_TRUE(l.painted);
  // A huge pixel delta scrolls as far as the page allows, so the next paint shows the end.
  engine.send(WebInput{Wheel{{10, 10}, 0, 1e9f, Wheel::Unit::Pixels}});
  Canvas bottom;
  engine.paint(bottom, viewport);
  EXPECT_TRUE(drew(bottom, "TheEnd"));
}

TEST(LitehtmlEngine, FailsPagesItDoesNotShowAndDrawsNothing) {
  // A remote page, base64 that does not decode, a data URL that is not HTML, and a javascript:
  // URL: each must report a failure and paint nothing.
  for (const std::string& url :
       {std::string("https://example.com/"), std::string("data:text/html;base64,@@@"),
        std::string("data:image/png;base64,AAAA"), std::string("javascript:alert(1)")}) {
    SCOPED_TRACE(url);
    LitehtmlEngine engine;
    Canvas canvas;
    const Loaded l = load(engine, canvas, blocked_rules, url);
    EXPECT_TRUE(failed(l));
    EXPECT_FALSE(l.painted);
  }
}

TEST(LitehtmlEngine, RejectsRulesThatAreNotARuleList) {
  LitehtmlEngine engine;
  // A JSON object instead of a list, a trigger with no url-filter, and a url-filter that is not a
  // valid pattern; each gives exactly one WebRulesRejected report.
  for (const char* rules : {"{}", "[{\"trigger\":{}}]",
                            R"([{"trigger":{"url-filter":"(("},"action":{"type":"block"}}])"}) {
    engine.send(WebSetContentRules{rules});
    const auto reports = engine.take_reports();
    ASSERT_EQ(reports.size(), 1u) << rules;
    EXPECT_TRUE(std::holds_alternative<WebRulesRejected>(reports[0])) << rules;
  }
}

// Remote pictures are asked for only when the page's policy and the rules
// both allow them; style sheets from the network never.
TEST(LitehtmlEngine, RemotePicturesFollowPolicyAndRulesAndStyleSheetsNeverLoad) {
  // Four remote references: a linked style sheet, an @import, an img and a CSS background. Only
  // the two pictures ever appear in the expected requests.
  const std::string body =
      "<link rel=\"stylesheet\" href=\"https://cdn.example.com/a.css\">"
      "<style>@import url(https://cdn.example.com/b.css);</style>"
      "<img src=\"https://cdn.example.com/pic.png\">"
      "<div style=\"background-image:url(https://cdn.example.com/bg.png);height:10px\"></div>";
  struct Case {
    const char* name;
    std::string_view policy;
    std::string_view rules;
    bool fetched;
  };
  // A picture is requested only when both allow it. "default-src 'none'" blocks pictures even when
  // the rules let them through.
  for (const Case c :
       {Case{"blocked", "img-src data:", blocked_rules, false},
        Case{"allowed", "img-src data: https: http:", allowed_rules, true},
        Case{"policy allows, rules block", "img-src https:", blocked_rules, false},
        Case{"rules allow, policy blocks", "default-src 'none'", allowed_rules, false}}) {
    SCOPED_TRACE(c.name);
    auto images = std::make_shared<FakeImages>();
    LitehtmlEngine engine({.images = images});
    Canvas canvas;
    const Loaded l = load(engine, canvas, c.rules, page(with_policy(c.policy, body)));
    EXPECT_TRUE(finished(l));
    std::set<std::string> expected;
    if (c.fetched) expected = {"https://cdn.example.com/pic.png", "https://cdn.example.com/bg.png"};
    EXPECT_EQ(images->asked, expected);
  }
}

TEST(LitehtmlEngine, APictureThatArrivesLaterIsLaidOutAndDrawn) {
  auto images = std::make_shared<FakeImages>();
  LitehtmlEngine engine({.images = images});
  Canvas canvas;
  const std::string url = "https://cdn.example.com/pic.png";
  load(engine, canvas, allowed_rules,
       page(with_policy("img-src https:", "<img src=\"" + url + "\"><p>after</p>")));
  // Measured while the picture is still missing.
  const float before = engine.content_height();
  EXPECT_TRUE(canvas.pictures.empty());

  images->ready[url] = solid(120, 200);
  Canvas next;
  ASSERT_TRUE(engine.paint(next, viewport));
  // A 200-pixel-high picture takes the place of an empty line, so the height grows by more than
  // 150.
  EXPECT_GT(engine.content_height(), before + 150);  // the picture's line replaces an empty one
  ASSERT_EQ(next.pictures.size(), 1u);
  // The img has no width or height attributes, so it is drawn at its own size, 120×200.
  EXPECT_EQ(next.pictures[0].dest.width(), 120);
  EXPECT_EQ(next.pictures[0].dest.height(), 200);
}

TEST(LitehtmlEngine, InlinePicturesAreDecodedWhenThePolicyAllowsData) {
  int decoded = 0;
  LitehtmlOptions options;
  // Counts calls and returns a picture only for exactly three bytes; "QUJD" is four base64
  // characters, which is three bytes.
  options.decoder = [&](std::span<const std::uint8_t> bytes) -> std::expected<Image, std::string> {
    ++decoded;
    if (bytes.size() != 3) return std::unexpected("not the picture");
    return solid(30, 20);
  };
  // With img-src 'none', the decoder must never be called and nothing is drawn.
  for (const bool allowed : {true, false}) {
    SCOPED_TRACE(allowed);
    decoded = 0;
    LitehtmlEngine engine(options);
    Canvas canvas;
    load(engine, canvas, blocked_rules,
         page(with_policy(allowed ? "img-src data:" : "img-src 'none'",
                          "<img src=\"data:image/png;base64,QUJD\">")));
    EXPECT_EQ(decoded, allowed ? 1 : 0);
    EXPECT_EQ(canvas.pictures.size(), allowed ? 1u : 0u);
  }
}

TEST(LitehtmlEngine, FollowedLinksOpenOnlyForWebAndMailTargets) {
  struct Case {
    const char* href;
    bool opened;
  };
  for (const Case c : {Case{"https://example.com/a", true}, Case{"http://example.com/b", true},
                       Case{"mailto:ann@example.com", true}, Case{"javascript:alert(1)", false},
                       Case{"file:///etc/passwd", false}, Case{"relative/page.html", false}}) {
    SCOPED_TRACE(c.href);
    std::vector<std::string> opened;
    // Collects each URL the engine hands over for opening.
    LitehtmlEngine engine({.open_link = [&](const std::string& u) { opened.push_back(u); }});
    Canvas canvas;
    load(engine, canvas, blocked_rules,
         page(std::string("<body style=\"margin:0\"><a href=\"") + c.href + "\">link text</a>"));
    // (5, 5) lies on the link text, because the body has no margin. Checks are made only after a
    // paint.
    engine.send(WebInput{PointerMove{{5, 5}}});
    engine.paint(canvas, viewport);
    // Where the link leads shows before it is followed.
    EXPECT_EQ(engine.hovered_link(), c.opened ? c.href : "");
    engine.send(WebInput{PointerPress{{5, 5}}});
    engine.send(WebInput{PointerRelease{{5, 5}}});
    engine.paint(canvas, viewport);
    EXPECT_EQ(opened, c.opened ? std::vector<std::string>{c.href} : std::vector<std::string>{});
    // Off the link, and off the page, nothing is shown.
    engine.send(WebInput{PointerMove{{390, 290}}});
    engine.paint(canvas, viewport);
    EXPECT_EQ(engine.hovered_link(), "");
  }
}

TEST(LitehtmlEngine, TheWheelScrollsWithinThePage) {
  LitehtmlEngine engine;
  Canvas canvas;
  std::string tall;
  for (int i = 0; i < 100; ++i) tall += "<p>line " + std::to_string(i) + "</p>";
  load(engine, canvas, blocked_rules, page(tall));
  const float height = engine.content_height();
  ASSERT_GT(height, viewport.height());
  engine.send(WebInput{Wheel{{10, 10}, 0, 3, Wheel::Unit::Lines}});
  engine.paint(canvas, viewport);
  // Three lines scroll 60 pixels, 20 per line.
  EXPECT_EQ(engine.scroll_offset(), 60);
  // A large upward scroll stops at 0; a large downward one stops at the content height less the
  // viewport height.
  engine.send(WebInput{Wheel{{10, 10}, 0, -1000, Wheel::Unit::Pixels}});
  engine.paint(canvas, viewport);
  EXPECT_EQ(engine.scroll_offset(), 0);
  engine.send(WebInput{Wheel{{10, 10}, 0, 1e6f, Wheel::Unit::Pixels}});
  Canvas bottom;
  engine.paint(bottom, viewport);
  EXPECT_EQ(engine.scroll_offset(), height - viewport.height());
  // Words are drawn one by one: the last paragraph's number shows, the first's not.
  const auto& words = bottom.texts();
  EXPECT_NE(std::find(words.begin(), words.end(), "99"), words.end());
  EXPECT_EQ(std::find(words.begin(), words.end(), "0"), words.end());
}

// Hostile shapes load (or fail) quickly and never crash; ctest's time limit
// catches a hang.
// Tables nested as newsletters nest them: each level a row of text and a
// cell holding the next level.
std::string nested_tables(int depth) {
  // Opening tags are appended and closing tags prepended, so the closings mirror the openings;
  // with depth 2 the inner table closes before the outer one.
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += "<table width=\"100%\"><tr><td>level" + std::to_string(i) +
            "</td></tr><tr><td align=\"center\">";
    close = "</td></tr></table>" + close;
  }
  return open + "innermost" + close;
}

TEST(LitehtmlEngine, TablesNestedTenDeepAreLaidOutAndTheBudgetStopsDeeperWork) {
  {
    LitehtmlEngine engine;
    Canvas canvas;
    const Loaded l = load(engine, canvas, blocked_rules, page(nested_tables(10)));
    EXPECT_TRUE(finished(l));
    EXPECT_TRUE(l.painted);
    EXPECT_TRUE(drew(canvas, "innermost"));
    // Ten levels take more than ten layout steps but stay within the default budget.
    EXPECT_GT(engine.layout_steps(), 10u);
    EXPECT_LE(engine.layout_steps(), LitehtmlOptions{}.max_layout_steps);
  }
  {
    // The same page with a budget it needs more than: dropped, not drawn.
    LitehtmlOptions options;
    // 50 steps is less than this page needs, so the load must fail.
    options.max_layout_steps = 50;
    LitehtmlEngine engine(options);
    Canvas canvas;
    const Loaded l = load(engine, canvas, blocked_rules, page(nested_tables(10)));
    EXPECT_TRUE(failed(l));
    EXPECT_FALSE(l.painted);
    EXPECT_EQ(engine.layout_steps(), 51u);  // stopped at the first step past it
  }
}

TEST(LitehtmlEngine, HostileMarkupIsBounded) {
  struct Case {
    const char* name;
    std::string html;
  };
  std::vector<Case> cases;
  std::string s;
  // 50000 unclosed divs, 60 unclosed nested tables, 40 levels of floats holding inline-blocks, a
  // 300 by 60 table with huge spans, and CSS that is both broken and extreme.
  for (int i = 0; i < 50000; ++i) s += "<div>";
  cases.push_back({"deep divs", s});
  s.clear();
  for (int i = 0; i < 60; ++i) s += "<table><tr><td>";
  cases.push_back({"nested tables", s + "x"});
  s.clear();
  for (int i = 0; i < 40; ++i)
    s += "<div style=\"float:left\"><span style=\"display:inline-block\">";
  cases.push_back({"nested floats", s + "x"});
  s = "<table>";
  for (int r = 0; r < 300; ++r) {
    s += "<tr>";
    for (int c = 0; c < 60; ++c) s += "<td colspan=\"100000\" rowspan=\"100000\">x</td>";
  }
  cases.push_back({"huge table", s});
  cases.push_back({"broken css",
                   "<style>@media (((( {{{ a{color:red;;;:} } @import \"x\" p{"
                   "width:999999999999px;font-size:1e30px}</style><p style=\"font-size:"
                   "-5px;width:calc(((\">x</p><p style=\"font-size:100000px\">big</p>"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LitehtmlEngine engine;
    Canvas canvas;
    const auto start = std::chrono::steady_clock::now();
    const Loaded l = load(engine, canvas, blocked_rules, page(c.html));
    // Either outcome is accepted; what matters is that the load ends within 20 seconds.
    EXPECT_TRUE(finished(l) || failed(l));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
}
