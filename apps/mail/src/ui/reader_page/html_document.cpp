#include "ui/reader_page/html_document.h"

#include "text_codec/base64.h"

namespace mail {

namespace {

constexpr std::string_view policy_prefix =
    "default-src 'none'; script-src 'none'; object-src 'none'; frame-src 'none'; "
    "child-src 'none'; connect-src 'none'; base-uri 'none'; form-action 'none'; "
    "style-src 'unsafe-inline' data:; font-src data:; ";
constexpr std::string_view policy_blocked = "img-src data:; media-src data:;";
constexpr std::string_view policy_allowed = "img-src data: https: http:; media-src data: https:;";

constexpr std::string_view document_head =
    "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" content=\"";
// NB: the message is drawn on a page of its own, light, with the colours a
// browser starts from, never the reader's dark theme: senders set white
// backgrounds on their tables and leave the text colour to the page, so the
// theme's light text reached those tables as light grey on white.
constexpr std::string_view document_style =
    "\"><meta name=\"referrer\" content=\"no-referrer\"><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<style>html,body{margin:0;padding:16px;background:#ffffff;color:#1f2329;"
    "font:14px/1.5 system-ui,-apple-system,Segoe UI,Roboto,sans-serif;word-break:break-word;"
    "overflow-wrap:anywhere}img{max-width:100%;height:auto}a{color:#1a5fd0}"
    "blockquote{border-left:3px solid #c9ced6;margin:0;padding-left:12px;color:#5b6270}"
    "</style></head><body>";
constexpr std::string_view document_tail = "</body></html>";

constexpr std::string_view rules_blocked =
    R"([{"trigger":{"url-filter":"^https?://"},"action":{"type":"block"}}])";
constexpr std::string_view rules_allowed =
    R"([{"trigger":{"url-filter":"^https?://","resource-type":["script","style-sheet","font","raw"]},"action":{"type":"block"}}])";

constexpr std::string_view url_prefix = "data:text/html;charset=utf-8;base64,";

}  // namespace

std::string build_policy(bool blocked) {
  std::string policy(policy_prefix);
  policy += blocked ? policy_blocked : policy_allowed;
  return policy;
}

std::string build_document(std::string_view html_body, bool blocked) {
  std::string doc;
  const std::string policy = build_policy(blocked);
  doc.reserve(document_head.size() + policy.size() + document_style.size() + html_body.size() +
              document_tail.size());
  doc += document_head;
  doc += policy;
  doc += document_style;
  doc += html_body;
  doc += document_tail;
  return doc;
}

std::string page_url(std::string_view html_body, bool blocked) {
  std::string url(url_prefix);
  url += text_codec::base64_encode(build_document(html_body, blocked));
  return url;
}

std::string content_rules(bool blocked) {
  return std::string(blocked ? rules_blocked : rules_allowed);
}

}  // namespace mail
