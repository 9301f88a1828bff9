/*
 * Checks how connection failures become one sentence for the user. Free error text goes through
 * word rules, while a ConnectionErrorKind picks its sentence directly. IMAP response codes and
 * SMTP reply codes are sorted into a server outage or a refused sign-in. The word rules ignore
 * case and are tried in a fixed group order, so a text that names two groups takes the earlier
 * one. Text that matches no group is kept whole after a "connection failed: " prefix.
 */
#include "net/errors/connection_error.h"

#include <gtest/gtest.h>

using mail::ConnectionErrorKind;
using mail::describe_connection_error;

TEST(DescribeConnectionError, MapsEachGroupAndEarlierGroupsWin) {
  const std::string auth = "authentication failed — check the username and password";
  const std::string tls = "TLS/certificate error — the server's certificate wasn't trusted";
  const std::string refused = "connection refused — check the host and port";
  const std::string timeout = "connection timed out — the server didn't respond";
  const std::string dns = "host not found — check the server address";
  const std::string unreachable = "network unreachable — check your connection";
  // Each pair is raw text, then the expected sentence. The last three match no group and show that
  // the fallback keeps the text unchanged, mixed case included, so an empty text becomes the bare
  // prefix.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"535 5.7.8 Username and Password not accepted", auth},
      {"LOGIN failed: NO [AUTHENTICATIONFAILED] Authentication failed.", auth},
      {"Invalid Credentials", auth},
      {"AUTH rejected", auth},
      {"auth denied", auth},
      {"AUTHENTICATE: invalid token", auth},
      {"Login failed for user", auth},
      {"certificate verify failed", tls},
      {"TLS handshake failed: stream truncated", tls},
      {"self-signed certificate in chain", tls},
      {"SSL routines::wrong version number", tls},
      {"Connection Refused", refused},
      {"CONNECTION REFUSED", refused},
      {"tls connect refused", tls},  // both "tls" and "refused": the earlier group
      {"auth failed: connection refused", auth},
      {"Operation timed out", timeout},
      {"read timeout", timeout},
      {"DNS lookup failed", dns},
      {"cannot resolve the host name: Host not found (authoritative)", dns},
      {"failed: Host not found (authoritative)", auth},  // "auth" and "fail": the rule as written
      {"Name or service not known", dns},
      {"no such host", dns},
      {"Network is unreachable", unreachable},
      {"Host unreachable", unreachable},
      {"Broken pipe", "connection failed: Broken pipe"},
      {"Weird Error MIXED Case", "connection failed: Weird Error MIXED Case"},
      {"", "connection failed: "},
  };
  // Each text is streamed into its own failure message, so a mismatch names the input that caused
  // it.
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(describe_connection_error(text), expected) << text;
  // Idempotent on its own timeout sentence, which the live transport uses.
  EXPECT_EQ(describe_connection_error(timeout), timeout);
}

TEST(DescribeConnectionError, AMissingStartTlsOfferIsSaidAsSuchNotAsACertificateProblem) {
  const std::string no_starttls =
      "the server doesn't offer STARTTLS — check the port and security settings";
  // The kind decides, whatever the words of the text.
  for (const char* text : {"SMTP server does not offer STARTTLS", "", "535 auth failed"})
    EXPECT_EQ(describe_connection_error(ConnectionErrorKind::StartTlsNotOffered, text), no_starttls)
        << text;
  // Unclassified errors keep the word rules, STARTTLS texts included.
  EXPECT_EQ(describe_connection_error(ConnectionErrorKind::Unclassified,
                                      "STARTTLS rejected: 454 TLS not available"),
            "TLS/certificate error — the server's certificate wasn't trusted");
  // Unclassified with "Connection refused" still lands in the refused group, as the text-only form
  // does for the same words.
  EXPECT_EQ(describe_connection_error(ConnectionErrorKind::Unclassified, "Connection refused"),
            "connection refused — check the host and port");
}

// Every kind is run against one detail that names sign-in, certificate, refusal and timeout at
// once. Any kind that fell through to the word rules would get the sign-in sentence.
TEST(DescribeConnectionError, TheKindChoosesTheSentenceWhateverTheWords) {
  using K = ConnectionErrorKind;
  // Every detail below would be misread by the word rules.
  const std::string misleading = "auth failed: certificate refused, timed out";
  // One row per kind: the sentence expected, and whether needs_sign_in should report true for it.
  struct Case {
    K kind;
    std::string expected;
    bool sign_in;
  };
  // Kinds with a fixed sentence ignore the detail. ConnectFailed, Greeting, StartTlsRefused,
  // LogInDisabled and Limit show it after "connection failed: ", and TlsHandshake adds "TLS
  // handshake failed: " before it. Credential shows the detail bare. Only Unclassified runs the
  // word rules, and only LogInRefused and Credential need sign-in.
  const std::vector<Case> cases = {
      {K::HostLookup, "host not found — check the server address", false},
      {K::Refused, "connection refused — check the host and port", false},
      {K::Unreachable, "network unreachable — check your connection", false},
      {K::ConnectFailed, "connection failed: " + misleading, false},
      {K::TimedOut, "connection timed out — the server didn't respond", false},
      {K::CertificateUntrusted, "TLS/certificate error — the server's certificate wasn't trusted",
       false},
      {K::TlsHandshake, "connection failed: TLS handshake failed: " + misleading, false},
      {K::Greeting, "connection failed: " + misleading, false},
      {K::StartTlsNotOffered,
       "the server doesn't offer STARTTLS — check the port and security settings", false},
      {K::StartTlsRefused, "connection failed: " + misleading, false},
      {K::LogInRefused, "authentication failed — check the username and password", true},
      {K::LogInDisabled, "connection failed: " + misleading, false},
      {K::ServerUnavailable, std::string(mail::server_unavailable_sentence), false},
      {K::Limit, "connection failed: " + misleading, false},
      {K::Credential, misleading, true},
      {K::Unclassified, "authentication failed — check the username and password", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_connection_error(mail::ConnectionError{c.kind, misleading}), c.expected)
        << static_cast<int>(c.kind);
    EXPECT_EQ(mail::needs_sign_in(c.kind), c.sign_in) << static_cast<int>(c.kind);
    // A Failure built from the same error must carry the same kind and exactly the sentence
    // describe_connection_error gives.
    const mail::Failure failure(mail::ConnectionError{c.kind, misleading});
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(failure.message, c.expected);
  }
}

TEST(RefusalKinds, ImapResponseCodesAndSmtpReplyCodesTellAnOutageFromARefusal) {
  using K = ConnectionErrorKind;
  // The IMAP code is compared without regard to case. The other codes listed, the empty one
  // included, count as a refused log-in.
  EXPECT_EQ(mail::imap_log_in_refusal("UNAVAILABLE"), K::ServerUnavailable);
  EXPECT_EQ(mail::imap_log_in_refusal("unavailable"), K::ServerUnavailable);
  for (const char* code : {"", "AUTHENTICATIONFAILED", "AUTHORIZATIONFAILED", "EXPIRED"})
    EXPECT_EQ(mail::imap_log_in_refusal(code), K::LogInRefused) << code;
  // SMTP 421, 451 and 454 read as the server being unavailable. The 5xx codes listed below read as
  // a refused log-in.
  for (int code : {421, 451, 454})
    EXPECT_EQ(mail::smtp_auth_refusal(code), K::ServerUnavailable) << code;
  for (int code : {500, 534, 535, 538, 554})
    EXPECT_EQ(mail::smtp_auth_refusal(code), K::LogInRefused) << code;
}
