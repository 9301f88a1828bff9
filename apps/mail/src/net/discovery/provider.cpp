/*
 * Maps a mail domain, or the host name of its MX exchanger, to built-in IMAP and SMTP settings.
 * provider_kind_for_domain lower-cases the domain and tests its first label against fixed label
 * groups, then the whole domain against office365_domain. provider_record turns a kind into
 * settings through servers(). known_provider tries that path first and only then scans
 * further_entries in table order. Every settings value built here has TLS on for both protocols;
 * only the OAuth flag differs.
 */
#include "net/discovery/provider.h"

#include <array>

#include "text_codec/ascii.h"

namespace mail {
namespace {

// Returns the text before the first dot, or the whole string if there is none: "gmail.co.uk" gives
// "gmail", and "" gives "".
std::string_view first_label(std::string_view domain) {
  const auto dot = domain.find('.');
  return dot == std::string_view::npos ? domain : domain.substr(0, dot);
}

// Exact, case-sensitive comparison, so callers pass lower-cased text.
template <std::size_t N>
bool any_of(std::string_view value, const std::array<std::string_view, N>& options) {
  for (auto o : options) {
    if (value == o) return true;
  }
  return false;
}

// Fills hosts, ports and flags but leaves name unset.
ProviderSettings servers(std::string_view imap, std::uint16_t imap_port, std::string_view smtp,
                         std::uint16_t smtp_port, bool oauth) {
  ProviderSettings p;
  p.imap_host = std::string(imap);
  p.smtp_host = std::string(smtp);
  p.imap_port = imap_port;
  p.smtp_port = smtp_port;
  p.imap_tls = true;
  p.smtp_tls = true;
  p.oauth_capable = oauth;
  return p;
}

// Compared against the whole lower-cased domain, so a subdomain of it does not match.
constexpr std::string_view office365_domain = "office365.com";

// Entries matched by first label after the five providers, in table order.
struct FurtherEntry {
  // Empty slots are skipped in known_provider, so they cannot match the empty first label of a
  // domain such as ".com".
  std::array<std::string_view, 3> labels;  // empty slots unused
  // For example, the "web" entry matches "web.de" but not "web.com", which falls through to the
  // next entries.
  std::string_view whole_domain;           // empty: any domain with that label
  std::string_view imap;
  std::uint16_t imap_port;
  std::string_view smtp;
  std::uint16_t smtp_port;
};

// The first entry whose label and domain both match wins. A label also claimed by one of the five
// providers never reaches this table, because provider_kind_for_domain runs first.
constexpr std::array<FurtherEntry, 6> further_entries{{
    {{"gmx", "", ""}, "", "imap.gmx.net", 993, "mail.gmx.net", 587},
    {{"web", "", ""}, "web.de", "imap.web.de", 993, "smtp.web.de", 587},
    {{"mail", "", ""}, "mail.com", "imap.mail.com", 993, "smtp.mail.com", 587},
    {{"zoho", "", ""}, "", "imap.zoho.com", 993, "smtp.zoho.com", 465},
    {{"aol", "", ""}, "", "imap.aol.com", 993, "smtp.aol.com", 465},
    // The provider's local bridge carries both protocols.
    {{"proton", "protonmail", "pm"}, "", "127.0.0.1", 1143, "127.0.0.1", 1025},
}};

}  // namespace

std::string_view provider_kind_name(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::Google:
      return "Google";
    case ProviderKind::Microsoft:
      return "Microsoft";
    case ProviderKind::Yahoo:
      return "Yahoo";
    case ProviderKind::Fastmail:
      return "Fastmail";
    case ProviderKind::ICloud:
      return "iCloud";
  }
  // Reached only for a value outside the enum.
  return "";
}

std::optional<ProviderKind> provider_kind_for_domain(std::string_view domain) {
  // The lower-cased copy is kept in a named string so the label view into it stays valid.
  const std::string lower = text_codec::to_lower(domain);
  const std::string_view label = first_label(lower);
  using A2 = std::array<std::string_view, 2>;
  using A3 = std::array<std::string_view, 3>;
  using A4 = std::array<std::string_view, 4>;
  if (any_of(label, A2{"gmail", "googlemail"})) return ProviderKind::Google;
  if (any_of(label, A4{"outlook", "hotmail", "live", "msn"})) return ProviderKind::Microsoft;
  if (any_of(label, A3{"yahoo", "ymail", "rocketmail"})) return ProviderKind::Yahoo;
  if (label == "fastmail") return ProviderKind::Fastmail;
  if (any_of(label, A3{"icloud", "me", "mac"})) return ProviderKind::ICloud;
  // "office365.com" has the first label "office365", which no group lists, so only this
  // whole-domain test catches it.
  if (lower == office365_domain) return ProviderKind::Microsoft;
  return std::nullopt;
}

std::optional<ProviderKind> provider_kind_for_mx(std::string_view host) {
  // Trailing dots are stripped so a fully qualified "mx.example.com." compares like
  // "mx.example.com".
  std::string lower = text_codec::to_lower(host);
  while (!lower.empty() && lower.back() == '.') lower.pop_back();
  struct Suffixes {
    ProviderKind kind;
    std::array<std::string_view, 3> tails;
  };
  // Rows are tried in order and the first matching tail wins; "" pads rows with fewer tails.
  static constexpr std::array<Suffixes, 5> table{{
      {ProviderKind::Google, {"google.com", "googlemail.com", "aspmx.l.google.com"}},
      {ProviderKind::Microsoft, {"outlook.com", "protection.outlook.com", "office365.com"}},
      {ProviderKind::Yahoo, {"yahoodns.net", "yahoo.com", ""}},
      {ProviderKind::Fastmail, {"messagingengine.com", "fastmail.com", ""}},
      {ProviderKind::ICloud, {"icloud.com", "me.com", "mail.me.com"}},
  }};
  for (const auto& row : table) {
    for (auto tail : row.tails) {
      // A plain suffix test: "in1-smtp.messagingengine.com" gives Fastmail.
      if (!tail.empty() && lower.ends_with(tail)) return row.kind;
    }
  }
  return std::nullopt;
}

ProviderSettings provider_record(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::Google:
      return servers("imap.gmail.com", 993, "smtp.gmail.com", 465, true);
    case ProviderKind::Microsoft:
      return servers("outlook.office365.com", 993, "smtp-mail.outlook.com", 587, true);
    case ProviderKind::Yahoo:
      return servers("imap.mail.yahoo.com", 993, "smtp.mail.yahoo.com", 465, false);
    case ProviderKind::Fastmail:
      return servers("imap.fastmail.com", 993, "smtp.fastmail.com", 465, false);
    case ProviderKind::ICloud:
      return servers("imap.mail.me.com", 993, "smtp.mail.me.com", 587, false);
  }
  // An out-of-range kind yields default settings: empty hosts and zero ports.
  return {};
}

std::optional<ProviderSettings> known_provider(std::string_view domain) {
  if (auto kind = provider_kind_for_domain(domain)) return provider_record(*kind);
  const std::string lower = text_codec::to_lower(domain);
  const std::string_view label = first_label(lower);
  for (const auto& e : further_entries) {
    bool label_matches = false;
    // For example, "pm.me" has the label "pm" and matches the last entry. "me" itself was already
    // taken as ICloud in provider_kind_for_domain.
    for (auto l : e.labels) label_matches = label_matches || (!l.empty() && l == label);
    if (!label_matches) continue;
    if (!e.whole_domain.empty() && lower != e.whole_domain) continue;
    // Entries from this table never report OAuth.
    return servers(e.imap, e.imap_port, e.smtp, e.smtp_port, false);
  }
  return std::nullopt;
}

}  // namespace mail
