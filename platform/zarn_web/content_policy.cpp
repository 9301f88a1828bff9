/*
 * Decides whether a URL may be loaded, drawing on two independent sources. ContentRules::parse
 * turns a content-blocker JSON list into compiled case-insensitive regular expressions, and blocks
 * runs them in order so that the last matching rule decides. ContentPolicy splits each
 * content-security-policy string into directives once, at construction; allows then looks up, in
 * every policy, the directive for the resource type or else default-src, and needs some source
 * expression in each to match. Both cut the URL to max_matched bytes before matching, and
 * url_scheme supplies the scheme that source expressions test.
 */
#include "zarn_web/content_policy.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "text_codec/ascii.h"

namespace zarn_web {

namespace {

// Rules are matched against at most this much of a URL: a data: URL may
// be megabytes long, and filters look at schemes and hosts.
constexpr std::size_t max_matched = 4u << 10;

// Splits on HTML whitespace and drops empty pieces, so "img-src  https: data:" gives three words;
// every word returned is non-empty.
std::vector<std::string_view> split_spaces(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && text_codec::is_html_space(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !text_codec::is_html_space(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// Maps a resource-type name to its enum by a linear search; an unknown name returns false and
// leaves type unchanged.
bool type_named(std::string_view name, ResourceType& type) {
  static const std::pair<std::string_view, ResourceType> names[] = {
      {"document", ResourceType::Document},
      {"image", ResourceType::Image},
      {"style-sheet", ResourceType::StyleSheet},
      {"script", ResourceType::Script},
      {"font", ResourceType::Font},
      {"media", ResourceType::Media},
      {"raw", ResourceType::Raw}};
  for (const auto& [n, t] : names) {
    if (n == name) {
      type = t;
      return true;
    }
  }
  return false;
}

// The host of an absolute URL with an authority, lower case; empty otherwise.
std::string url_host(std::string_view url) {
  const std::size_t slashes = url.find("://");
  if (slashes == std::string_view::npos) return {};
  std::string_view rest = url.substr(slashes + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
    rest.remove_prefix(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    return text_codec::to_lower(
        rest.substr(0, close == std::string_view::npos ? rest.size() : close + 1));
  }
  return text_codec::to_lower(rest.substr(0, rest.find(':')));
}

// Whether one source expression of a source list matches `url`.
bool source_matches(std::string_view token, std::string_view url, const std::string& scheme) {
  // A bare * matches only http and https URLs, so it never lets a data: URL through.
  if (token == "*") return scheme == "http" || scheme == "https";
  if (token.size() > 1 && token.back() == ':' && token.find(':') == token.size() - 1) {
    const std::string named = text_codec::to_lower(token.substr(0, token.size() - 1));
    // A page allowing http: allows its secure form too.
    return scheme == named || (named == "http" && scheme == "https");
  }
  // The token is never empty here, since split_spaces yields only non-empty words.
  if (token.front() == '\'') return false;  // 'none', 'self' (a data: page has no origin), …
  // A host source: [scheme://]host[:port][/path], the host maybe "*.name".
  std::string_view host = token;
  std::string wanted_scheme;
  if (const std::size_t s = host.find("://"); s != std::string_view::npos) {
    wanted_scheme = text_codec::to_lower(host.substr(0, s));
    host.remove_prefix(s + 3);
  }
  // The source's port and path are ignored; only the scheme and the host are compared.
  host = host.substr(0, host.find_first_of(":/"));
  if (host.empty()) return false;
  // Without a scheme, a host source applies only to http and https URLs; with one, an http source
  // also admits https.
  if (wanted_scheme.empty()) {
    if (scheme != "http" && scheme != "https") return false;
  } else if (scheme != wanted_scheme && !(wanted_scheme == "http" && scheme == "https")) {
    return false;
  }
  const std::string url_h = url_host(url);
  const std::string want = text_codec::to_lower(host);
  // A wildcard keeps the leading dot as a suffix and needs at least one character before it:
  // "*.example.org" matches "img.example.org" but not "example.org".
  if (want.starts_with("*.")) {
    const std::string_view suffix = std::string_view(want).substr(1);
    return url_h.size() > suffix.size() && url_h.ends_with(suffix);
  }
  return url_h == want;
}

}  // namespace

// The first character must be a letter, and later ones letters, digits, '+', '-' or '.'; leading
// HTML spaces are skipped. For example " JavaScript:x" gives "javascript", while "/a:b" and ":x"
// give an empty string.
std::string url_scheme(std::string_view url) {
  while (!url.empty() && text_codec::is_html_space(url.front())) url.remove_prefix(1);
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text_codec::to_lower(url[i]);
    const bool ok = (c >= 'a' && c <= 'z') ||
                    (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
  }
  return text_codec::to_lower(url.substr(0, colon));
}

std::expected<ContentRules, std::string> ContentRules::parse(std::string_view json) {
  // Parsing without exceptions yields a discarded value on bad JSON, which is reported as an error
  // instead of being thrown.
  const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return std::unexpected("rules are not a JSON list");
  ContentRules out;
  // A structurally wrong rule rejects the whole list, while rules with an unknown action, or with
  // only unknown resource types, are skipped silently.
  for (const auto& rule : doc) {
    if (!rule.is_object()) return std::unexpected("a rule is not an object");
    const auto trigger = rule.find("trigger");
    const auto action = rule.find("action");
    if (trigger == rule.end() || action == rule.end() || !trigger->is_object() ||
        !action->is_object()) {
      return std::unexpected("a rule lacks its trigger or action");
    }
    const auto filter = trigger->find("url-filter");
    const auto kind = action->find("type");
    if (filter == trigger->end() || !filter->is_string() || kind == action->end() ||
        !kind->is_string()) {
      return std::unexpected("a rule lacks its url-filter or action type");
    }
    Rule r;
    try {
      // Each filter is compiled once, here, and ignores case; a bad pattern rejects the whole
      // list.
      r.filter = std::regex(filter->get<std::string>(), std::regex::ECMAScript | std::regex::icase);
    } catch (const std::regex_error&) {
      return std::unexpected("a url-filter is not a regular expression");
    }
    if (const auto types = trigger->find("resource-type"); types != trigger->end()) {
      if (!types->is_array()) return std::unexpected("a rule's resource-type is not a list");
      for (const auto& t : *types) {
        ResourceType type;
        if (t.is_string() && type_named(t.get<std::string>(), type)) r.types.push_back(type);
      }
      if (r.types.empty()) continue;  // only types this engine never loads
    }
    const std::string action_type = kind->get<std::string>();
    if (action_type == "block") {
      r.block = true;
    } else if (action_type == "ignore-previous-rules") {
      r.block = false;
    } else {
      continue;  // actions about cookies or display do not decide loads
    }
    out.rules_.push_back(std::move(r));
  }
  return out;
}

bool ContentRules::blocks(std::string_view url, ResourceType type) const {
  url = url.substr(0, max_matched);
  bool blocked = false;
  for (const Rule& rule : rules_) {
    if (!rule.types.empty() &&
        std::find(rule.types.begin(), rule.types.end(), type) == rule.types.end()) {
      continue;
    }
    // regex_search finds the pattern anywhere in the URL; it need not match the whole URL.
    if (std::regex_search(url.begin(), url.end(), rule.filter)) blocked = rule.block;
  }
  return blocked;
}

ContentPolicy::ContentPolicy(const std::vector<std::string>& policies) {
  for (const std::string& policy : policies) {
    std::vector<std::pair<std::string, Sources>> directives;
    std::size_t start = 0;
    // The <= test lets the text after the last ';' be read: once no ';' remains, end becomes the
    // size and start moves one past it, which ends the loop. "img-src https:; default-src 'none'"
    // yields img-src [https:] and default-src ['none'].
    while (start <= policy.size()) {
      const std::size_t end = std::min(policy.find(';', start), policy.size());
      const auto words = split_spaces(std::string_view(policy).substr(start, end - start));
      start = end + 1;
      if (words.empty()) continue;
      // Directive names are lower-cased; source tokens keep their case, because source_matches
      // lower-cases schemes and hosts itself.
      std::string name = text_codec::to_lower(words.front());
      const bool seen = std::any_of(directives.begin(), directives.end(),
                                    [&](const auto& d) { return d.first == name; });
      if (seen) continue;  // the first directive of a name counts
      Sources sources{true, {}};
      for (std::size_t i = 1; i < words.size(); ++i) sources.tokens.emplace_back(words[i]);
      directives.emplace_back(std::move(name), std::move(sources));
    }
    policies_.push_back(std::move(directives));
  }
}

bool ContentPolicy::allows(ResourceType type, std::string_view url) const {
  const std::string scheme = url_scheme(url.substr(0, max_matched));
  // A URL without a scheme is refused, even when there is no policy at all.
  if (scheme.empty()) return false;
  url = url.substr(0, max_matched);
  std::string_view own;
  switch (type) {
    case ResourceType::Image:
      own = "img-src";
      break;
    case ResourceType::StyleSheet:
      own = "style-src";
      break;
    case ResourceType::Script:
      own = "script-src";
      break;
    case ResourceType::Font:
      own = "font-src";
      break;
    case ResourceType::Media:
      own = "media-src";
      break;
    case ResourceType::Raw:
      own = "connect-src";
      break;
    case ResourceType::Document:
      own = "frame-src";
      break;
  }
  for (const auto& directives : policies_) {
    const Sources* sources = nullptr;
    for (const std::string_view name : {own, std::string_view("default-src")}) {
      for (const auto& [n, s] : directives) {
        if (n == name) {
          sources = &s;
          break;
        }
      }
      if (sources != nullptr) break;
    }
    if (sources == nullptr) continue;
    const bool any =
        std::any_of(sources->tokens.begin(), sources->tokens.end(),
                    [&](const std::string& t) { return source_matches(t, url, scheme); });
    if (!any) return false;
  }
  // With no policies, every URL that has a scheme is allowed.
  return true;
}

}  // namespace zarn_web
