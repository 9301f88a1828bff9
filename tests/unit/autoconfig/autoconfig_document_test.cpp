/*
 * Checks parse_autoconfig on clientConfig XML assembled by document() from incoming and outgoing
 * server fragments. A result comes back only when both an IMAP incoming and an SMTP outgoing
 * server are found; ports, TLS, OAuth capability and the trimmed display name are read from them.
 * Malformed server elements give no result, while bad ports read as zero and texts are not
 * decoded. One test also passes the result to apply_provider to show the switch to OAuth.
 */
#include "net/discovery/autoconfig_document.h"

#include <gtest/gtest.h>

#include <string>

#include "net/discovery/apply.h"

namespace mail {
namespace {

// Wraps the two fragments in an emailProvider with a domain and a space-padded displayName;
// provider_attrs replaces the provider's attributes.
std::string document(const std::string& incoming, const std::string& outgoing,
                     const std::string& provider_attrs = " id=\"example.org\"") {
  return "<?xml version=\"1.0\"?>\n<clientConfig version=\"1.1\">\n<emailProvider" +
         provider_attrs +
         ">\n<domain>example.org</domain>\n<displayName> Example Mail </displayName>\n" + incoming +
         "\n" + outgoing + "\n</emailProvider>\n</clientConfig>\n";
}

// An IMAP server on 993 with SSL and password login.
const std::string imap_ssl =
    "<incomingServer type=\"imap\">\n <hostname>imap.example.org</hostname>\n <port>993</port>\n"
    " <socketType>SSL</socketType>\n <authentication>password-cleartext</authentication>\n"
    " <username>%EMAILADDRESS%</username>\n</incomingServer>";
// An SMTP server on 587 with STARTTLS.
const std::string smtp_starttls =
    "<outgoingServer type=\"smtp\">\n <hostname>smtp.example.org</hostname>\n <port>587</port>\n"
    " <socketType>STARTTLS</socketType>\n <authentication>password-cleartext</authentication>\n"
    "</outgoingServer>";

TEST(ParseAutoconfig, ReadsBothServersAndTheDisplayName) {
  const auto p = parse_autoconfig(document(imap_ssl, smtp_starttls));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->imap_host, "imap.example.org");
  EXPECT_EQ(p->imap_port, 993);
  EXPECT_TRUE(p->imap_tls);
  EXPECT_EQ(p->smtp_host, "smtp.example.org");
  EXPECT_EQ(p->smtp_port, 587);
  // STARTTLS counts as TLS, like SSL.
  EXPECT_TRUE(p->smtp_tls);
  // The padded display name comes back trimmed.
  EXPECT_EQ(p->name, "Example Mail");
  EXPECT_FALSE(p->oauth_capable);
}

TEST(ParseAutoconfig, ImapWithoutSmtpGivesNone) {
  // Either server alone gives no result.
  EXPECT_FALSE(parse_autoconfig(document(imap_ssl, "")));
  EXPECT_FALSE(parse_autoconfig(document("", smtp_starttls)));
}

TEST(ParseAutoconfig, StarttlsOnPort143IsTlsOn) {
  // Single-quoted attributes are accepted, and socketType matches regardless of case.
  const std::string imap =
      "<incomingServer type='imap'><hostname>mx.example.org</hostname><port>143</port>"
      "<socketType>starttls</socketType></incomingServer>";
  const auto p = parse_autoconfig(document(imap, smtp_starttls));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->imap_port, 143);
  EXPECT_TRUE(p->imap_tls);
}

TEST(ParseAutoconfig, SocketTypesThatMeanPlainText) {
  // plain, NONE, empty and blank socket types all mean no TLS.
  for (const char* plain : {"plain", "NONE", "", "  "}) {
    const std::string imap =
        std::string("<incomingServer type=\"imap\"><hostname>h</hostname><socketType>") + plain +
        "</socketType></incomingServer>";
    const auto p = parse_autoconfig(document(imap, smtp_starttls));
    ASSERT_TRUE(p) << plain;
    EXPECT_FALSE(p->imap_tls) << plain;
  }
  const std::string missing =
      "<incomingServer type=\"imap\"><hostname>h</hostname></incomingServer>";
  // A missing socketType also means no TLS.
  EXPECT_FALSE(parse_autoconfig(document(missing, smtp_starttls))->imap_tls);
}

TEST(ParseAutoconfig, OAuth2AuthenticationMakesItOAuthCapableAndApplyingSwitches) {
  const std::string imap =
      "<incomingServer type=\"imap\"><hostname>imap.example.org</hostname><port>993</port>"
      "<socketType>SSL</socketType><authentication>OAuth2</authentication>"
      "<authentication>password-cleartext</authentication></incomingServer>";
  const auto p = parse_autoconfig(document(imap, smtp_starttls));
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->oauth_capable);
  AccountSettings s;
  // An OAuth-capable provider switches default settings to OAuth.
  apply_provider(s, *p);
  EXPECT_EQ(s.auth, AuthKind::OAuth);

  // Only the first authentication element counts.
  const std::string second =
      "<incomingServer "
      "type=\"imap\"><hostname>h</hostname><authentication>password-cleartext</authentication>"
      "<authentication>OAuth2</authentication></incomingServer>";
  EXPECT_FALSE(parse_autoconfig(document(second, smtp_starttls))->oauth_capable);
}

TEST(ParseAutoconfig, HostnameWithAnAttributeGivesNone) {
  // Any attribute on hostname makes the server unreadable, so there is no result.
  const std::string imap =
      "<incomingServer type=\"imap\"><hostname "
      "lang=\"en\">imap.example.org</hostname></incomingServer>";
  EXPECT_FALSE(parse_autoconfig(document(imap, smtp_starttls)));
}

TEST(ParseAutoconfig, SkipsNonImapServersAndLooksAlikeNames) {
  // A pop3 server, a longer element name and an unquoted type are each skipped; only the
  // tab-separated element counts, so the host is right.example.org.
  const std::string pop =
      "<incomingServer type=\"pop3\"><hostname>pop.example.org</hostname></incomingServer>";
  const std::string lookalike =
      "<incomingServerX type=\"imap\"><hostname>wrong.example.org</hostname></incomingServerX>";
  const std::string unquoted =
      "<incomingServer type=imap><hostname>wrong2.example.org</hostname></incomingServer>";
  const std::string imap =
      "<incomingServer\ttype=\"imap\"><hostname>right.example.org</hostname></incomingServer>";
  const auto p = parse_autoconfig(document(pop + lookalike + unquoted + imap, smtp_starttls));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->imap_host, "right.example.org");
}

TEST(ParseAutoconfig, CarriageReturnDoesNotEndTheElementName) {
  // A carriage return is not taken as a separator after the element name, so no IMAP server is
  // found.
  const std::string imap =
      "<incomingServer\r type=\"imap\"><hostname>h</hostname></incomingServer>";
  EXPECT_FALSE(parse_autoconfig(document(imap, smtp_starttls)));
}

TEST(ParseAutoconfig, ServerWithoutEndTagGivesNone) {
  // A server element without its end tag gives no result.
  const std::string imap = "<incomingServer type=\"imap\"><hostname>h</hostname>";
  EXPECT_FALSE(parse_autoconfig(document(imap, smtp_starttls)));
}

TEST(ParseAutoconfig, BadPortsReadAsZeroAndTextsStayRaw) {
  // A port that is out of range, negative, has trailing text or is empty reads as 0 and does not
  // reject the server.
  for (const char* port : {"70000", "-1", "99a", ""}) {
    const std::string imap =
        std::string("<incomingServer type=\"imap\"><hostname>h&amp;x</hostname><port>") + port +
        "</port></incomingServer>";
    const auto p = parse_autoconfig(document(imap, smtp_starttls));
    ASSERT_TRUE(p) << port;
    EXPECT_EQ(p->imap_port, 0) << port;
    EXPECT_EQ(p->imap_host, "h&amp;x") << "character references are not decoded";
  }
}

TEST(ParseAutoconfig, NameOnlyFromANonEmptyDisplayName) {
  // A blank displayName gives no name.
  const std::string doc = "<clientConfig><emailProvider><displayName>  </displayName>" + imap_ssl +
                          smtp_starttls + "</emailProvider></clientConfig>";
  const auto p = parse_autoconfig(doc);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->name);
  // Bare server fragments with no clientConfig or emailProvider around them still parse, with no
  // name.
  const auto bare = parse_autoconfig(imap_ssl + smtp_starttls);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->name);
}

}  // namespace
}  // namespace mail
