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
  bool allows_image(std::string_view url) const;

 private:
  // One policy's img-src (or default-src) sources; none when neither is given.
  struct Sources {
    bool present = false;
    std::vector<std::string> tokens;
  };
  std::vector<Sources> image_sources_;
};

// The lower-cased scheme of an absolute URL; empty when it has none.
std::string url_scheme(std::string_view url);

}  // namespace zarn_web
