/*
 * Turns connection failures into fixed sentences for the user, and sorts log-in refusals into
 * kinds. The kind overload gives most kinds their own sentence. Unclassified errors fall through
 * to the text overload, which scans the lower-cased text group by group. The ConnectionError
 * overload and the Failure constructor both go through the kind overload, so a Failure keeps the
 * kind its sentence came from.
 */
#include "net/errors/connection_error.h"

#include <initializer_list>

#include "text_codec/ascii.h"

namespace mail {
namespace {

// Plain substring test; callers pass lower-cased text.
bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool any(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (auto p : parts)
    if (has(text, p)) return true;
  return false;
}

}  // namespace

std::string describe_connection_error(std::string_view text) {
  const std::string lower = text_codec::to_lower(text);
  // Groups are tested in this order and the first hit wins. "TLS handshake timeout" therefore gets
  // the TLS sentence, not the timeout one.
  if (any(lower, {"535", "authenticationfailed", "authentication failed", "invalid credentials"}) ||
      (has(lower, "auth") && any(lower, {"fail", "reject", "denied", "invalid"})) ||
      has(lower, "login failed"))
    return "authentication failed — check the username and password";
  if (any(lower, {"certificate", "tls", "handshake", "self-signed", "ssl"}))
    return "TLS/certificate error — the server's certificate wasn't trusted";
  if (has(lower, "refused")) return "connection refused — check the host and port";
  if (any(lower, {"timed out", "timeout"}))
    return "connection timed out — the server didn't respond";
  if (any(lower,
          {"dns", "lookup", "resolve", "name or service not known", "not known", "no such host"}))
    return "host not found — check the server address";
  if (any(lower, {"unreachable", "network is unreachable"}))
    return "network unreachable — check your connection";
  // Appends the caller's original text, not the lower-cased copy.
  return "connection failed: " + std::string(text);
}

// The fixed sentences match those of the text overload, so a failure reads the same whether or not
// it came with a kind.
std::string describe_connection_error(ConnectionErrorKind kind, std::string_view text) {
  using K = ConnectionErrorKind;
  const std::string detail(text);
  switch (kind) {
    case K::Unclassified:
      break;
    case K::HostLookup:
      return "host not found — check the server address";
    case K::Refused:
      return "connection refused — check the host and port";
    case K::Unreachable:
      return "network unreachable — check your connection";
    case K::TimedOut:
      return "connection timed out — the server didn't respond";
    case K::CertificateUntrusted:
      return "TLS/certificate error — the server's certificate wasn't trusted";
    case K::LogInRefused:
      return "authentication failed — check the username and password";
    case K::StartTlsNotOffered:
      return "the server doesn't offer STARTTLS — check the port and security settings";
    case K::ServerUnavailable:
      return std::string(server_unavailable_sentence);
    case K::TlsHandshake:
      // NB: the certificate verified (or was never reached): not a trust
      // problem, so said as the handshake failure it is.
      return "connection failed: TLS handshake failed: " + detail;
    case K::ConnectFailed:
    case K::Greeting:
    case K::StartTlsRefused:
    case K::LogInDisabled:
    case K::Limit:
      // These kinds have no sentence of their own, so the detail is kept after a generic prefix.
      return "connection failed: " + detail;
    case K::Credential:
      // Shown as the detail alone, with no prefix.
      return detail;
  }
  // Reached through the Unclassified break, or for a value outside the enum.
  return describe_connection_error(text);
}

std::string describe_connection_error(const ConnectionError& error) {
  return describe_connection_error(error.kind, error.detail);
}

Failure::Failure(const ConnectionError& error)
    : kind(error.kind), message(describe_connection_error(error)) {}

bool needs_sign_in(ConnectionErrorKind kind) {
  return kind == ConnectionErrorKind::LogInRefused || kind == ConnectionErrorKind::Credential;
}

// Compared case-insensitively; an empty code counts as LogInRefused.
ConnectionErrorKind imap_log_in_refusal(std::string_view response_code) {
  return text_codec::iequals(response_code, "UNAVAILABLE") ? ConnectionErrorKind::ServerUnavailable
                                                           : ConnectionErrorKind::LogInRefused;
}

// 454 gives ServerUnavailable and 535 gives LogInRefused; any code outside 400–499, including 0,
// also gives LogInRefused.
ConnectionErrorKind smtp_auth_refusal(int reply_code) {
  return reply_code >= 400 && reply_code < 500 ? ConnectionErrorKind::ServerUnavailable
                                               : ConnectionErrorKind::LogInRefused;
}

}  // namespace mail
