// The safe page: its exact bytes, and what its policy and rules let load.

#include "ui/reader_page/html_document.h"

#include <gtest/gtest.h>

#include "zarn_web/content_policy.h"
#include "zarn_web/data_url.h"

using namespace mail;
using zarn_web::ContentPolicy;
using zarn_web::ContentRules;
using zarn_web::ResourceType;

namespace {

// Directives shared by the blocked and the allowed policy. Only the img-src and media-src ending
// differs, and the prefix is 200 bytes.
constexpr std::string_view prefix =
    "default-src 'none'; script-src 'none'; object-src 'none'; frame-src 'none'; child-src "
    "'none'; connect-src 'none'; base-uri 'none'; form-action 'none'; style-src "
    "'unsafe-inline' data:; font-src data:; ";

// Style sheet the template must inline verbatim, right before the head closes.
constexpr std::string_view style_sheet =
    "<style>html,body{margin:0;padding:16px;background:#ffffff;color:#1f2329;font:14px/1.5 "
    "system-ui,-apple-system,Segoe UI,Roboto,sans-serif;word-break:break-word;overflow-wrap:"
    "anywhere}img{max-width:100%;height:auto}a{color:#1a5fd0}blockquote{border-left:3px solid "
    "#c9ced6;margin:0;padding-left:12px;color:#5b6270}</style>";

// Builds the data URL and decodes it again, reading at most 1u << 20 = 1048576 bytes. On a decode
// failure it records a test failure and returns an empty string.
std::string decoded_page(std::string_view body, bool blocked) {
  auto page = zarn_web::read_data_url(page_url(body, blocked), 1u << 20);
  EXPECT_TRUE(page.has_value());
  return page ? page->bytes : "";
}

}  // namespace

TEST(HtmlDocument, PolicyIsTheFixedPrefixAndOneOfTwoEndings) {
  EXPECT_EQ(prefix.size(), 200u);
  // The blocked ending allows only data: sources. The allowed ending also lets images come over
  // https and http, but lets media come only over https.
  EXPECT_EQ(build_policy(true), std::string(prefix) + "img-src data:; media-src data:;");
  EXPECT_EQ(build_policy(false),
            std::string(prefix) + "img-src data: https: http:; media-src data: https:;");
  EXPECT_EQ(build_policy(true).size(), 200u + 31u);
  EXPECT_EQ(build_policy(false).size(), 200u + 51u);
  // The policy is placed inside a double-quoted content attribute in the template, so a quote in
  // it would end the attribute.
  EXPECT_EQ(build_policy(false).find('"'), std::string::npos);
}

TEST(HtmlDocument, RuleListsAreExactAnd67And121Bytes) {
  // The blocked list refuses every http or https URL. The allowed list refuses only scripts, style
  // sheets, fonts and raw loads, which lets remote images and media through.
  EXPECT_EQ(content_rules(true),
            R"([{"trigger":{"url-filter":"^https?://"},"action":{"type":"block"}}])");
  EXPECT_EQ(
      content_rules(false),
      R"([{"trigger":{"url-filter":"^https?://","resource-type":["script","style-sheet","font","raw"]},"action":{"type":"block"}}])");
  EXPECT_EQ(content_rules(true).size(), 67u);
  EXPECT_EQ(content_rules(false).size(), 121u);
}

TEST(HtmlDocument, AnEmptyBodyGivesTheTemplateWithAnEmptyBody) {
  const std::string expected =
      "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" content=\"" +
      build_policy(true) +
      "\"><meta name=\"referrer\" content=\"no-referrer\"><meta charset=\"utf-8\"><meta "
      "name=\"viewport\" content=\"width=device-width, initial-scale=1\">" +
      std::string(style_sheet) + "</head><body></body></html>";
  // The template with an empty body is pinned byte for byte, including the meta tag order and the
  // policy built with images blocked.
  EXPECT_EQ(build_document("", true), expected);
}

TEST(HtmlDocument, TheBodyIsInsertedExactlyAsStored) {
  for (const std::string_view body :
       {"<script>alert('x')</script><p>Hi</p>", "<html><body onload=\"x()\">late</body></html>",
        "<a href=\"javascript:alert(1)\">&amp; \"quoted\"</a>"}) {
    SCOPED_TRACE(body);
    // The body is neither escaped nor filtered. Its scripts are left to the policy, whose prefix
    // sets script-src 'none'.
    const std::string doc = build_document(body, true);
    const std::string before = "</style></head><body>";
    const std::size_t at = doc.find(before);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(doc.substr(at + before.size(), body.size()), body);
    EXPECT_TRUE(doc.ends_with(std::string(body) + "</body></html>"));
  }
}

TEST(HtmlDocument, PageUrlCarriesTheDocumentInBase64Only) {
  const std::string body = "<p>Grüße, 日本語 — ok?</p>\n";
  const std::string url = page_url(body, false);
  const std::string head = "data:text/html;charset=utf-8;base64,";
  ASSERT_TRUE(url.starts_with(head));
  const std::string tail = url.substr(head.size());
  // Base64 output has a length that is a multiple of 4 and only uses its 64 symbols plus '='. This
  // means no raw HTML or non-ASCII byte from the body appears in the URL.
  EXPECT_EQ(tail.size() % 4, 0u);
  EXPECT_EQ(
      tail.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
      std::string::npos);
  // Decoding the URL must give back exactly the document build_document makes.
  EXPECT_EQ(decoded_page(body, false), build_document(body, false));
}

// The policy and the rules, read by the engine's own evaluators, decide the
// same way: remote images only when allowed, remote style sheets never.
TEST(HtmlDocument, PolicyAndRulesBlockRemoteImagesUntilAllowedAndStyleSheetsAlways) {
  const std::string image = "https://cdn.example.com/banner.png";
  const std::string plain_image = "http://cdn.example.com/banner.png";
  const std::string sheet = "https://cdn.example.com/style.css";
  const std::string inline_image = "data:image/png;base64,iVBORw0KGgo=";
  struct Case {
    bool blocked;
    bool image_allowed;
  };
  // The blocked case expects remote images refused, and the allowed case expects them loaded.
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(c.blocked);
    const ContentPolicy policy({build_policy(c.blocked)});
    auto rules = ContentRules::parse(content_rules(c.blocked));
    ASSERT_TRUE(rules.has_value()) << rules.error();
    EXPECT_EQ(policy.allows(ResourceType::Image, image), c.image_allowed);
    // Plain http images follow the same choice as https ones, because the allowed img-src lists
    // both schemes.
    EXPECT_EQ(policy.allows(ResourceType::Image, plain_image), c.image_allowed);
    EXPECT_EQ(!rules->blocks(image, ResourceType::Image), c.image_allowed);
    // Inline data: images load whatever the flag, under both the policy and the rules.
    EXPECT_TRUE(policy.allows(ResourceType::Image, inline_image));
    EXPECT_FALSE(rules->blocks(inline_image, ResourceType::Image));
    // Media over plain HTTP never.
    EXPECT_FALSE(policy.allows(ResourceType::Media, "http://cdn.example.com/a.mp4"));
    // Style sheets, scripts and fonts from the network: never.
    EXPECT_FALSE(policy.allows(ResourceType::StyleSheet, sheet));
    EXPECT_TRUE(rules->blocks(sheet, ResourceType::StyleSheet));
    EXPECT_FALSE(policy.allows(ResourceType::Script, "https://cdn.example.com/a.js"));
    EXPECT_TRUE(rules->blocks("https://cdn.example.com/a.js", ResourceType::Script));
    EXPECT_FALSE(policy.allows(ResourceType::Font, "https://cdn.example.com/a.woff"));
    EXPECT_FALSE(policy.allows(ResourceType::Raw, "https://tracker.example.com/x"));
  }
}
