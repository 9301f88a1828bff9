#pragma once
// Fixed sentences for connection, TLS and log-in errors, shown to the user.
//
// An error gets its kind where it arises (the resolver, the TCP connect, the
// TLS handshake, the greeting, the log-in reply …); the sentence is chosen
// from the kind. Only text that arrives without a kind is worded by the
// words it contains.

#include <ostream>
#include <string>
#include <string_view>

namespace mail {

// What the code that failed knows about the failure beyond its text.
enum class ConnectionErrorKind {
  Unclassified,          // only a text: worded by its words
  HostLookup,            // the host name could not be resolved
  Refused,               // the TCP connection was refused
  Unreachable,           // no route to the host or network
  ConnectFailed,         // any other failure to open the TCP connection
  TimedOut,              // a time limit ran out
  CertificateUntrusted,  // the TLS handshake failed verifying the certificate
  TlsHandshake,          // the TLS handshake failed with a certificate that verified (or none yet)
  Greeting,              // the server's greeting refused the session
  StartTlsNotOffered,    // STARTTLS is required but the server does not offer it
  StartTlsRefused,       // the server refused STARTTLS
  LogInRefused,          // the server refused the credentials (IMAP NO, SMTP 5xx)
  LogInDisabled,         // IMAP LOGINDISABLED and no other way to send a password
  ServerUnavailable,     // the server is temporarily unable to serve (IMAP [UNAVAILABLE], SMTP 4xx)
  Limit,                 // a size limit was crossed
  Credential,            // no usable credential before any connection (no password, no token)
};

// An error and the kind it was given where it arose. `detail` is what that
// code knew: the system's, OpenSSL's or the server's text.
struct ConnectionError {
  ConnectionErrorKind kind = ConnectionErrorKind::Unclassified;
  std::string detail;
};

// Lower-cases the text and returns the sentence of the first group it
// matches (authentication, TLS/certificate, refused, timed out, host not
// found, unreachable), or "connection failed: " and the unchanged text.
[[nodiscard]] std::string describe_connection_error(std::string_view text);

// The sentence of a kind; an unclassified error is worded from its text as
// above.
[[nodiscard]] std::string describe_connection_error(ConnectionErrorKind kind,
                                                    std::string_view text);
[[nodiscard]] std::string describe_connection_error(const ConnectionError& error);

// A failure as the user reads it, with the kind its sentence was chosen
// from. A bare text (a server's refusal of a command, the engine's own
// messages) is an unclassified failure worded as it is.
struct Failure {
  ConnectionErrorKind kind = ConnectionErrorKind::Unclassified;
  std::string message;

  Failure() = default;
  Failure(ConnectionErrorKind k, std::string text) : kind(k), message(std::move(text)) {}
  Failure(std::string text) : message(std::move(text)) {}  // NOLINT: implicit by design
  Failure(const char* text) : message(text) {}             // NOLINT: implicit by design
  // The error's sentence, and its kind.
  Failure(const ConnectionError& error);  // NOLINT: implicit by design

  friend bool operator==(const Failure& f, std::string_view text) { return f.message == text; }
  friend std::ostream& operator<<(std::ostream& out, const Failure& f) { return out << f.message; }
};

// The sentence for a server that is there but cannot serve now.
inline constexpr std::string_view server_unavailable_sentence =
    "server unavailable — the server is temporarily out of service; try again later";

// True for the kinds that the user mends by signing in again or changing
// the credentials.
[[nodiscard]] bool needs_sign_in(ConnectionErrorKind kind);

// The kind of an IMAP log-in refusal from its response code (RFC 5530):
// "UNAVAILABLE" is an outage; every other code, or none, a refusal of the
// credentials.
[[nodiscard]] ConnectionErrorKind imap_log_in_refusal(std::string_view response_code);

// The kind of an SMTP authentication refusal from its reply code (RFC 4954
// section 6): 4xx is temporary (454 and the like), 5xx a refusal.
[[nodiscard]] ConnectionErrorKind smtp_auth_refusal(int reply_code);

}  // namespace mail
