#pragma once
// What a page may load: its content-security policies (from its meta tags)
// and the content-blocking rules the view sent. A load happens only when
// both allow it. This engine loads nothing but pictures; every other kind of
// resource (scripts, style sheets, fonts, frames, connections) is never
// fetched, whatever the policy or rules say.

#include <expected>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_web {

enum class ResourceType { Document, Image, StyleSheet, Script, Font, Media, Raw };

// A content-blocker rule list: [{"trigger": {"url-filter": REGEX,
// "resource-type": [...]}, "action": {"type": "block" | "ignore-previous-rules"}}].
// The last rule that matches decides; no rule matching lets the load through.
class ContentRules {
 public:
  static std::expected<ContentRules, std::string> parse(std::string_view json);
  bool blocks(std::string_view url, ResourceType type) const;

 private:
  struct Rule {
    std::regex filter;
    std::vector<ResourceType> types;  // empty: every type
    bool block = true;
  };
  std::vector<Rule> rules_;
};

// The source lists of one or more policies; a URL must be allowed by each.
class ContentPolicy {
 public:
  explicit ContentPolicy(const std::vector<std::string>& policies = {});
  // Whether every policy lets a resource of `type` load from `url`: its own
  // directive (img-src, style-src, script-src, font-src, media-src,
  // connect-src, frame-src), else default-src, else anything.
  bool allows(ResourceType type, std::string_view url) const;
  bool allows_image(std::string_view url) const { return allows(ResourceType::Image, url); }

 private:
  struct Sources {
    bool present = false;
    std::vector<std::string> tokens;
  };
  // Per policy: the directives by name, lower case.
  std::vector<std::vector<std::pair<std::string, Sources>>> policies_;
};

// The lower-cased scheme of an absolute URL; empty when it has none.
std::string url_scheme(std::string_view url);

}  // namespace zarn_web
