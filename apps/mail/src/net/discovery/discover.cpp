/*
 * Runs the autofill lookup. It tries the three autoconfiguration URLs in order, then the built-in
 * provider table for the domain, then the DNS-over-HTTPS resolvers for MX records, and returns the
 * first hit. A single Options value carries the per-request timeout, the cancel flag and a
 * deadline of now plus the overall timeout. The DNS requests copy that value, so they share the
 * same deadline. The deadline and the cancel flag are checked before each source is tried.
 */
#include "net/discovery/discover.h"

#include "net/discovery/autoconfig_document.h"
#include "net/discovery/dns_answer.h"
#include "net/oauth/form.h"

namespace mail {
namespace {

std::string email_for_query(std::string_view email) {
  std::string out;
  for (char c : email) {
    if (c == '@') {
      out += "%40";
    } else {
      out += c;
    }
  }
  return out;
}

// Any 2xx status counts. A failed or non-2xx response moves the lookup on to the next source.
bool ok_status(long status) {
  return status >= 200 && status <= 299;
}

}  // namespace

std::array<std::string, 3> autoconfig_urls(std::string_view domain, std::string_view email) {
  return autoconfig_urls(domain, email, DiscoveryEndpoints{});
}

std::array<std::string, 3> autoconfig_urls(std::string_view domain, std::string_view email,
                                           const DiscoveryEndpoints& endpoints) {
  const std::string d(domain);
  const std::string e = email_for_query(email);
  // The URLs are: the autoconfig subdomain, the well-known path on the domain itself, and the ISP
  // database entry, which carries no address.
  return {
      "https://autoconfig." + d + "/mail/config-v1.1.xml?emailaddress=" + e,
      "https://" + d + "/.well-known/autoconfig/mail/config-v1.1.xml?emailaddress=" + e,
      endpoints.ispdb_base + "/" + d,
  };
}

std::optional<ProviderSettings> discover(std::string_view email, const std::atomic<bool>& cancel) {
  return discover(email, cancel, DiscoveryEndpoints{});
}

std::optional<ProviderSettings> discover(std::string_view email, const std::atomic<bool>& cancel,
                                         const DiscoveryEndpoints& endpoints) {
  const auto at = email.find('@');
  // Without an "@" no request is made. The domain is used as typed, without lowercasing.
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view domain = email.substr(at + 1);

  http::Options options;
  options.user_agent = std::string(discovery_user_agent);
  options.timeout = endpoints.request_timeout;
  options.cancel = &cancel;
  options.deadline = std::chrono::steady_clock::now() + endpoints.overall_timeout;
  options.follow_redirects = true;
  options.routing = endpoints.routing;

  const auto stopped = [&] {
    return cancel.load() || std::chrono::steady_clock::now() >= options.deadline;
  };

  for (const auto& url : autoconfig_urls(domain, email, endpoints)) {
    if (stopped()) return std::nullopt;
    auto response = http::get(url, options);
    if (!response || !ok_status(response->status)) continue;
    // A 2xx body that does not parse as a usable document falls through to the next URL.
    if (auto found = parse_autoconfig(response->body)) return found;
  }
  if (stopped()) return std::nullopt;
  if (auto known = known_provider(domain)) return known;

  http::Options dns = options;
  // Redirects are off for DNS queries, and the accept header asks for the JSON answer format.
  dns.follow_redirects = false;
  dns.headers = {"accept: application/dns-json"};
  // NB: the domain is form-encoded in the query so that a typed "&" or "#"
  // cannot change the request; ordinary domain names are unchanged.
  const std::string query = "?name=" + form_encode(domain) + "&type=MX";
  for (const auto& resolver : endpoints.doh) {
    if (stopped()) return std::nullopt;
    auto response = http::get(resolver + query, dns);
    if (!response || !ok_status(response->status)) continue;
    // The first resolver whose answer names a recognised MX host wins. An answer without one moves
    // on to the next resolver.
    if (auto kind = provider_kind_for_mx_answer(response->body)) return provider_record(*kind);
  }
  return std::nullopt;
}

}  // namespace mail
