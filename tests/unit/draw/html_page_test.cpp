// Loading the reader's page into the web view: once per message and block
// flag, rules before URL, and the remote-images choice held per message.

#include "ui/reader_page/html_page.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/reader_page/html_document.h"
#include "unit/zarn_ui/recording_painter.h"
#include "zarn_web/litehtml_engine.h"

using namespace mail;
using namespace zarn_ui;

namespace {

// Rule lists and URLs the engine received, each kept in the order it was sent.
struct Sent {
  std::vector<std::string> rules, urls;
};

Sent sent(const HtmlPage& page) {
  Sent out;
  // Returns empty lists if the page has no engine yet or its engine is not the test engine.
  auto engine = std::dynamic_pointer_cast<TestWebEngine>(page.engine());
  if (!engine) return out;
  for (const WebCommand& c : engine->commands()) {
    if (auto* r = std::get_if<WebSetContentRules>(&c)) out.rules.push_back(r->rules_json);
    if (auto* l = std::get_if<WebLoadUrl>(&c)) out.urls.push_back(l->url);
  }
  return out;
}

}  // namespace

TEST(HtmlPage, NothingIsCreatedBeforeTheFirstHtmlMessage) {
  HtmlPage page;
  // The engine and view are made lazily, on the first page load.
  EXPECT_EQ(page.engine(), nullptr);
  EXPECT_EQ(page.view(), nullptr);
  EXPECT_FALSE(page.loaded().has_value());
}

TEST(HtmlPage, LoadPageSendsRulesThenUrlThroughOneViewAndEngine) {
  HtmlPage page;
  page.load_page("m1", "<p>a</p>", true);
  ASSERT_NE(page.view(), nullptr);
  EXPECT_EQ(page.view()->test_id(), "mail_html_body");
  // A page built with no factory ends up with the test engine, so its commands can be inspected.
  const auto engine = std::dynamic_pointer_cast<TestWebEngine>(page.engine());
  ASSERT_TRUE(engine);
  const auto commands = engine->commands();
  ASSERT_EQ(commands.size(), 2u);
  // Rules must go before the URL, so the page is never loaded under stale rules.
  EXPECT_EQ(std::get<WebSetContentRules>(commands[0]).rules_json, content_rules(true));
  EXPECT_EQ(std::get<WebLoadUrl>(commands[1]).url, page_url("<p>a</p>", true));
  ASSERT_TRUE(page.loaded().has_value());
  EXPECT_EQ(page.loaded()->message_id, "m1");
  EXPECT_TRUE(page.loaded()->blocked);

  WebView* view = page.view();
  page.load_page("m2", "<p>b</p>", false);
  // A later load reuses the same view and engine instead of making new ones.
  EXPECT_EQ(page.view(), view);
  EXPECT_EQ(page.engine(), engine);
}

TEST(HtmlPage, ShowingABAndAgainALoadsThreePagesAndARedrawLoadsNone) {
  HtmlPage page;
  page.show("A", "<p>a</p>");
  page.show("B", "<p>b</p>");
  page.show("A", "<p>a</p>");
  // show loads a page only when the message differs from the loaded one: A, B and A again make
  // three loads.
  EXPECT_EQ(sent(page).urls.size(), 3u);
  page.show("A", "<p>a</p>");
  page.show("A", "<p>a</p>");
  const Sent s = sent(page);
  // Redrawing the message already shown sends nothing, and every page shown this way uses the
  // blocked form.
  ASSERT_EQ(s.urls.size(), 3u);
  EXPECT_EQ(s.urls[0], page_url("<p>a</p>", true));
  EXPECT_EQ(s.urls[1], page_url("<p>b</p>", true));
  EXPECT_EQ(s.urls[2], page_url("<p>a</p>", true));
}

TEST(HtmlPage, RemoteImagesHoldForOneMessageAndResetToBlockedForAnother) {
  HtmlPage page;
  // show returns whether remote images are blocked for the message shown.
  EXPECT_TRUE(page.show("A", "<img src=\"https://x/y.png\">"));
  page.toggle_remote_images();
  // Toggling marks the loaded page stale, so the same message is rebuilt once with images allowed
  // and then kept.
  EXPECT_FALSE(page.show("A", "<img src=\"https://x/y.png\">"));  // rebuilt, allowed
  EXPECT_FALSE(page.show("A", "<img src=\"https://x/y.png\">"));  // kept
  Sent s = sent(page);
  ASSERT_EQ(s.urls.size(), 2u);
  EXPECT_EQ(s.rules.back(), content_rules(false));
  EXPECT_EQ(s.urls.back(), page_url("<img src=\"https://x/y.png\">", false));

  // Moving to another message resets the choice to blocked, and returning to A stays blocked, for
  // four loads in all.
  EXPECT_TRUE(page.show("B", "<p>b</p>"));  // another message: blocked again
  EXPECT_TRUE(page.show("A", "<img src=\"https://x/y.png\">"));
  s = sent(page);
  ASSERT_EQ(s.urls.size(), 4u);
  EXPECT_EQ(s.rules.back(), content_rules(true));
}

TEST(HtmlPage, ARebuildRequestLoadsTheSamePageAgain) {
  HtmlPage page;
  page.show("A", "<p>a</p>");
  page.request_rebuild();
  // A rebuild request forgets the loaded page, so the next show of the same message loads it
  // again.
  EXPECT_FALSE(page.loaded().has_value());
  page.show("A", "<p>a</p>");
  EXPECT_EQ(sent(page).urls.size(), 2u);
}

TEST(HtmlPage, TheTestEngineNeverGivesTheHtmlPresentation) {
  HtmlPage page;
  page.show("A", "<p>a</p>");
  EXPECT_FALSE(page.html_presentation());
}

TEST(HtmlPage, TheEngineComesFromTheFactoryOnce) {
  int made = 0;
  HtmlPage page([&] {
    ++made;
    return std::make_shared<TestWebEngine>();
  });
  page.show("A", "<p>a</p>");
  page.show("B", "<p>b</p>");
  // The factory runs on the first show only, and later messages reuse its engine.
  EXPECT_EQ(made, 1);
}

// With an engine that renders, the page is drawn in the body rectangle and
// the HTML presentation is chosen; a page the engine refuses keeps the text
// presentation.
TEST(HtmlPage, AnEngineThatRendersGivesTheHtmlPresentationUnlessThePageFails) {
  HtmlPage page([] { return std::make_shared<zarn_web::LitehtmlEngine>(); });
  testing_support::RecordingPainter painter;
  DrawContext ctx{painter};
  const Rect body = Rect::xywh(10, 50, 400, 300);

  page.show("A", "<p>Hello</p>");
  // With a rendering engine, draw_html sizes the view to the body rectangle and draws the page
  // text through the painter.
  EXPECT_TRUE(page.draw_html(ctx, body));
  EXPECT_TRUE(page.html_presentation());
  EXPECT_EQ(page.view()->bounds(), body);
  EXPECT_NE(std::find(painter.texts().begin(), painter.texts().end(), "Hello"),
            painter.texts().end());

  std::string nested;
  // Thirty nested tables make this engine refuse the page. The view then reports Failed and the
  // text presentation is kept.
  for (int i = 0; i < 30; ++i) nested += "<table><tr><td>";
  page.show("B", nested + "deep");
  EXPECT_FALSE(page.draw_html(ctx, body));
  EXPECT_FALSE(page.html_presentation());
  EXPECT_EQ(page.view()->load_state(), WebLoadState::Failed);
}
