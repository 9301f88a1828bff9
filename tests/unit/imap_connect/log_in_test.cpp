// Connecting and logging in, checked byte for byte against scripted servers
// in memory.
#include "net/imap_session/log_in.h"

#include <gtest/gtest.h>

#include "memory_transport.h"
#include "net/imap_session/account_log_in.h"
#include "session_fixture.h"

using namespace mail;
using namespace enginetest;

namespace {

// Logs in to the account's server and logs out again.
asio::awaitable<std::expected<void, Failure>> log_in_and_out(Connector& connector,
                                                             const AccountSettings& settings,
                                                             const Credential& credential) {
  // On failure the Failure from connect_and_log_in is passed on as it is, so each test reads the
  // exact sentence and kind the log-in produced.
  auto session = co_await connect_and_log_in(connector, settings, credential);
  if (!session) co_return std::unexpected(session.error());
  // The result of log_out is not checked here; a LOGOUT that is missing from the script or differs
  // from it shows up through expect_played.
  co_await (*session)->log_out();
  co_return std::expected<void, Failure>{};
}

}  // namespace

// Port 0 in the settings means the default, 993. Whitespace around the host is trimmed before the
// host reaches the connector, and a host that is blank after trimming fails before anything is
// connected.
TEST(ConnectAndLogIn, UsesPort993ForZeroAndNeedsAHost) {
  // script puts the greeting, LOGIN and its OK in front, so only the log-out is listed here,
  // tagged a2 because LOGIN used a1.
  auto t = script({C("a2 LOGOUT"), S("a2 OK bye")});
  MemoryConnector connector(t);
  AccountSettings a = account();
  a.imap_port = 0;
  a.imap_host = "  imap.example.com\t";
  auto done = run_sync(log_in_and_out(connector, a, password));
  ASSERT_TRUE(done) << done.error();
  expect_played(*t);
  // MemoryConnector records the host and port it was asked for, which is how the defaulted port
  // and the trimmed host are seen.
  EXPECT_EQ(t->port, 993);
  EXPECT_EQ(t->host, "imap.example.com");

  // An empty transcript: the connector would count any connect, and any read would find the script
  // already at its end.
  auto none = std::make_shared<Transcript>();
  MemoryConnector unused(none);
  a.imap_host = "  ";
  auto failed = run_sync(log_in_and_out(unused, a, password));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no IMAP host");
  // connects staying 0 shows the blank host is refused before the connector is called.
  EXPECT_EQ(none->connects, 0);
}

TEST(ConnectAndLogIn, TurnsConnectionAndLogInErrorsIntoSentences) {
  struct Case {
    ConnectError error;
    std::string expected;
  };
  // Each case gives only a stage and a text, and pins the sentence the log-in makes of them; the
  // ServerName case keeps the connector's text after its prefix.
  const std::vector<Case> cases = {
      {{ConnectError::Stage::Tcp, "Connection refused"},
       "connection refused — check the host and port"},
      {{ConnectError::Stage::ServerName, "invalid DNS name"},
       "invalid IMAP host name: invalid DNS name"},
      {{ConnectError::Stage::Tls, "certificate verify failed"},
       "TLS/certificate error — the server's certificate wasn't trusted"},
  };
  for (const auto& c : cases) {
    auto t = std::make_shared<Transcript>();
    MemoryConnector connector(t);
    // With refuse set, connect fails with this error before a transport exists, so the transcript
    // records the attempt but nothing more.
    connector.refuse = c.error;
    auto r = run_sync(log_in_and_out(connector, account(), password));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected);
  }

  // A NO with AUTHENTICATIONFAILED becomes the credentials sentence; because the script ends after
  // it, expect_played also confirms no LOGOUT or other command followed.
  auto t = std::make_shared<Transcript>();
  t->steps = {S("* OK [CAPABILITY IMAP4rev1] ready"), C("a1 LOGIN \"bob\" \"pw\""),
              S("a1 NO [AUTHENTICATIONFAILED] Authentication failed.")};
  MemoryConnector connector(t);
  auto r = run_sync(log_in_and_out(connector, account(), password));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "authentication failed — check the username and password");
  expect_played(*t);
}

// With an OAuth credential, AUTHENTICATE XOAUTH2 is sent straight after a greeting without
// capabilities, where a password log-in would ask for CAPABILITY first; the encoded response goes
// only after the server's "+ " continuation.
TEST(ConnectAndLogIn, SignsInWithXoauth2AtTheContinuation) {
  auto t = std::make_shared<Transcript>();
  t->steps = {
      S("* OK ready"),
      C("a1 AUTHENTICATE XOAUTH2"),
      S("+ "),
      C("dXNlcj1ib2IBYXV0aD1CZWFyZXIgdG9rZW4BAQ=="),
      S("a1 OK Logged in"),
      C("a2 LOGOUT"),
      S("a2 OK bye"),
  };
  MemoryConnector connector(t);
  auto done =
      run_sync(log_in_and_out(connector, account(), Credential{Credential::OAuth{"bob", "token"}}));
  ASSERT_TRUE(done) << done.error();
  expect_played(*t);

  // A refused token: the server's error challenge gets an empty response.
  auto refused = std::make_shared<Transcript>();
  // After a second continuation the client writes just CRLF, and only then reads the server's
  // tagged NO, which maps to the same sentence as a refused LOGIN.
  refused->steps = {
      S("* OK [CAPABILITY IMAP4rev1 AUTH=XOAUTH2] ready"),
      C("a1 AUTHENTICATE XOAUTH2"),
      S("+ "),
      C("dXNlcj1ib2IBYXV0aD1CZWFyZXIgdG9rZW4BAQ=="),
      S("+ eyJzdGF0dXMiOiI0MDEifQ=="),
      C(""),
      S("a1 NO [AUTHENTICATIONFAILED] Authentication failed."),
  };
  MemoryConnector refusing(refused);
  auto r =
      run_sync(log_in_and_out(refusing, account(), Credential{Credential::OAuth{"bob", "token"}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "authentication failed — check the username and password");
  expect_played(*refused);
}

// A BYE in place of the tagged LOGIN answer, followed by the script's end (a close by default),
// gives the close sentence with the BYE text appended.
TEST(Session, ReportsAServerThatClosesAfterBye) {
  auto t = std::make_shared<Transcript>();
  t->steps = {S("* OK [CAPABILITY IMAP4rev1] ready"), C("a1 LOGIN \"bob\" \"pw\""),
              S("* BYE Too many connections")};
  MemoryConnector connector(t);
  auto r = run_sync(log_in_and_out(connector, account(), password));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "connection failed: connection closed by the server: Too many connections");
}

TEST(Session, OnlyTheEndOfTheStreamCarriesTheServersByeText) {
  // What the session adds to an error depends on the kind of the transport's
  // failure, not on its words.
  struct Case {
    std::string name;
    TransportError end;
    std::string expected;
  };
  // The second case has the close's words under Kind::Other and gets no BYE text, so words alone
  // are never taken for a close.
  const std::vector<Case> cases = {
      {"closed by the server", TransportError::closed(),
       "connection failed: connection closed by the server: Too many connections"},
      {"another failure in the same words",
       {TransportError::Kind::Other, std::string(closed_by_server)},
       "connection failed: connection closed by the server"},
      {"another failure",
       {TransportError::Kind::Other, "Broken pipe"},
       "connection failed: Broken pipe"},
  };
  for (const auto& c : cases) {
    auto t = std::make_shared<Transcript>();
    t->steps = {S("* OK [CAPABILITY IMAP4rev1] ready"), C("a1 LOGIN \"bob\" \"pw\""),
                S("* BYE Too many connections")};
    // end is what read_some returns once the script is used up; the BYE is read first in every
    // case.
    t->end = c.end;
    MemoryConnector connector(t);
    auto r = run_sync(log_in_and_out(connector, account(), password));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.expected) << c.name;
  }
}

// imap_server trims spaces and newlines from the host, keeps a nonzero port such as 143, and turns
// only 0 into 993.
TEST(ImapServer, TakesTheAccountsTrimmedHostAndPort993ForZero) {
  AccountSettings a = account();
  a.imap_host = " imap.example.com\n";
  a.imap_port = 143;
  const ImapServer given = imap_server(a);
  EXPECT_EQ(given.host, "imap.example.com");
  EXPECT_EQ(given.port, 143);
  a.imap_port = 0;
  EXPECT_EQ(imap_server(a).port, 993);
}

TEST(ConnectAndLogIn, ChoosesTheSentenceFromTheKindNotTheWords) {
  // Each text alone would be worded otherwise (or not at all) by its words.
  using Kind = ConnectionErrorKind;
  struct Case {
    ConnectError error;
    std::string expected;
  };
  // Each text is paired with a kind its words would not suggest; for example, a Tls-stage "auth
  // failed" with TimedOut becomes the time-out sentence.
  const std::vector<Case> cases = {
      {{ConnectError::Stage::Tcp, "failed: Host not found (authoritative)", Kind::HostLookup},
       "host not found — check the server address"},
      {{ConnectError::Stage::Tcp, "Connection refused", Kind::Refused},
       "connection refused — check the host and port"},
      {{ConnectError::Stage::Tcp, "No route to host", Kind::Unreachable},
       "network unreachable — check your connection"},
      {{ConnectError::Stage::Tls, "sslv3 alert handshake failure", Kind::TlsHandshake},
       "connection failed: TLS handshake failed: sslv3 alert handshake failure"},
      {{ConnectError::Stage::Tls, "certificate has expired", Kind::CertificateUntrusted},
       "TLS/certificate error — the server's certificate wasn't trusted"},
      {{ConnectError::Stage::Tls, "auth failed", Kind::TimedOut},
       "connection timed out — the server didn't respond"},
  };
  for (const auto& c : cases) {
    auto t = std::make_shared<Transcript>();
    MemoryConnector connector(t);
    connector.refuse = c.error;
    auto r = run_sync(log_in_and_out(connector, account(), password));
    ASSERT_FALSE(r) << c.error.text;
    EXPECT_EQ(r.error(), c.expected) << c.error.text;
    // The error keeps the connector's kind, so callers can branch on it without reading the
    // sentence.
    EXPECT_EQ(r.error().kind, c.error.kind) << c.error.text;
  }
}

// A NO to LOGIN is read by its bracketed code: UNAVAILABLE, in upper or lower case, means an
// outage, and any other code or none at all means refused credentials.
TEST(ConnectAndLogIn, ARefusedLogInReadsByItsResponseCode) {
  using Kind = ConnectionErrorKind;
  const std::string auth = "authentication failed — check the username and password";
  const std::string unavailable(server_unavailable_sentence);
  struct Case {
    std::string answer;
    std::string expected;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"a1 NO [AUTHENTICATIONFAILED] Authentication failed.", auth, Kind::LogInRefused},
      {"a1 NO Login failed.", auth, Kind::LogInRefused},
      {"a1 NO [EXPIRED] Password expired", auth, Kind::LogInRefused},
      // An outage, even when the words name the authentication.
      {"a1 NO [UNAVAILABLE] Authentication failed: backend down", unavailable,
       Kind::ServerUnavailable},
      {"a1 NO [unavailable] Temporary failure", unavailable, Kind::ServerUnavailable},
  };
  for (const auto& c : cases) {
    auto t = std::make_shared<Transcript>();
    t->steps = {S("* OK [CAPABILITY IMAP4rev1] ready"), C("a1 LOGIN \"bob\" \"pw\""), S(c.answer)};
    MemoryConnector connector(t);
    auto r = run_sync(log_in_and_out(connector, account(), password));
    ASSERT_FALSE(r) << c.answer;
    EXPECT_EQ(r.error(), c.expected) << c.answer;
    EXPECT_EQ(r.error().kind, c.kind) << c.answer;
    // needs_sign_in holds for LogInRefused and not for ServerUnavailable, in every case here.
    EXPECT_EQ(needs_sign_in(r.error().kind), c.kind == Kind::LogInRefused) << c.answer;
    expect_played(*t);
  }
}

// LOGINDISABLED rules out the LOGIN command, so the password is sent only through AUTHENTICATE
// PLAIN, and only when the server offers it.
TEST(ConnectAndLogIn, NeverSendsAPasswordWithLoginWhenTheServerSaysLogindisabled) {
  // With AUTHENTICATE PLAIN on offer, the password goes that way.
  auto plain = std::make_shared<Transcript>();
  plain->steps = {S("* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN] ready"),
                  C("a1 AUTHENTICATE PLAIN"),
                  S("+ "),
                  C("AGJvYgBwdw=="),  // base64 of NUL "bob" NUL "pw"
                  S("a1 OK Logged in"),
                  C("a2 LOGOUT"),
                  S("a2 OK bye")};
  MemoryConnector connector(plain);
  auto done = run_sync(log_in_and_out(connector, account(), password));
  ASSERT_TRUE(done) << done.error();
  expect_played(*plain);

  // Without it, nothing is sent at all.
  auto none = std::make_shared<Transcript>();
  // LOGINDISABLED with no AUTH=PLAIN ends the log-in after the greeting; the STARTTLS on offer is
  // not used.
  none->steps = {S("* OK [CAPABILITY IMAP4rev1 LOGINDISABLED STARTTLS] ready")};
  MemoryConnector refusing(none);
  auto r = run_sync(log_in_and_out(refusing, account(), password));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ConnectionErrorKind::LogInDisabled);
  EXPECT_EQ(r.error(),
            "connection failed: the server does not accept a password here (LOGINDISABLED) and "
            "offers no AUTHENTICATE PLAIN");
  // client_wrote staying empty shows that not even a CAPABILITY or a LOGOUT was written.
  EXPECT_EQ(none->client_wrote, "");
}

// The greeting decides what comes next: an OK without capabilities leads to a CAPABILITY command
// (a1, so LOGIN becomes a2), PREAUTH skips the log-in so LOGOUT is a1, and BYE ends the session
// with a Greeting error.
TEST(ConnectAndLogIn, ReadsTheGreetingBeforeAnythingIsSent) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::optional<std::string> error;  // none: logged in
  };
  const std::vector<Case> cases = {
      {"a greeting without capabilities: they are asked for before LOGIN",
       {S("* OK ready"), C("a1 CAPABILITY"), S("* CAPABILITY IMAP4rev1 AUTH=PLAIN"),
        S("a1 OK done"), C("a2 LOGIN \"bob\" \"pw\""), S("a2 OK Logged in"), C("a3 LOGOUT"),
        S("a3 OK bye")},
       std::nullopt},
      {"PREAUTH: already logged in",
       {S("* PREAUTH [CAPABILITY IMAP4rev1] hello bob"), C("a1 LOGOUT"), S("a1 OK bye")},
       std::nullopt},
      {"BYE: the server refuses the session",
       {S("* BYE Too many connections from your address")},
       "connection failed: the server refused the session: Too many connections from your "
       "address"},
  };
  for (const auto& c : cases) {
    auto t = std::make_shared<Transcript>();
    t->steps = c.steps;
    MemoryConnector connector(t);
    auto r = run_sync(log_in_and_out(connector, account(), password));
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.error) << c.name;
      // The BYE text follows "the server refused the session" in the sentence.
      EXPECT_EQ(r.error().kind, ConnectionErrorKind::Greeting) << c.name;
    } else {
      EXPECT_TRUE(r) << c.name << ": " << r.error();
    }
    expect_played(*t);
  }
}
