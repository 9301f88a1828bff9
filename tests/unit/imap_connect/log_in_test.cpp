// Connecting and logging in, checked byte for byte against scripted servers
// in memory.
#include "imap_connect/log_in.h"

#include <gtest/gtest.h>

#include "imap_connect/account_log_in.h"
#include "memory_transport.h"
#include "session_fixture.h"

using namespace mail;
using namespace enginetest;

namespace {

// Logs in to the account's server and logs out again.
asio::awaitable<std::expected<void, std::string>> log_in_and_out(Connector& connector,
                                                                 const AccountSettings& settings,
                                                                 const Credential& credential) {
  auto session = co_await connect_and_log_in(connector, settings, credential);
  if (!session) co_return std::unexpected(session.error());
  co_await (*session)->log_out();
  co_return std::expected<void, std::string>{};
}

}  // namespace

TEST(ConnectAndLogIn, UsesPort993ForZeroAndNeedsAHost) {
  auto t = script({C("a2 LOGOUT"), S("a2 OK bye")});
  MemoryConnector connector(t);
  AccountSettings a = account();
  a.imap_port = 0;
  a.imap_host = "  imap.example.com\t";
  auto done = run_sync(log_in_and_out(connector, a, password));
  ASSERT_TRUE(done) << done.error();
  expect_played(*t);
  EXPECT_EQ(t->port, 993);
  EXPECT_EQ(t->host, "imap.example.com");

  auto none = std::make_shared<Transcript>();
  MemoryConnector unused(none);
  a.imap_host = "  ";
  auto failed = run_sync(log_in_and_out(unused, a, password));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no IMAP host");
  EXPECT_EQ(none->connects, 0);
}

TEST(ConnectAndLogIn, TurnsConnectionAndLogInErrorsIntoSentences) {
  struct Case {
    ConnectError error;
    std::string expected;
  };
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
    connector.refuse = c.error;
    auto r = run_sync(log_in_and_out(connector, account(), password));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected);
  }

  auto t = std::make_shared<Transcript>();
  t->steps = {C("a1 LOGIN \"bob\" \"pw\""), S("* OK ready"),
              S("a1 NO [AUTHENTICATIONFAILED] Authentication failed.")};
  MemoryConnector connector(t);
  auto r = run_sync(log_in_and_out(connector, account(), password));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "authentication failed — check the username and password");
  expect_played(*t);
}

TEST(ConnectAndLogIn, SignsInWithXoauth2AtTheContinuation) {
  auto t = std::make_shared<Transcript>();
  t->steps = {
      C("a1 AUTHENTICATE XOAUTH2"),
      S("* OK ready"),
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
  refused->steps = {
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

TEST(Session, ReportsAServerThatClosesAfterBye) {
  auto t = std::make_shared<Transcript>();
  t->steps = {C("a1 LOGIN \"bob\" \"pw\""), S("* BYE Too many connections")};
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
    t->steps = {C("a1 LOGIN \"bob\" \"pw\""), S("* BYE Too many connections")};
    t->end = c.end;
    MemoryConnector connector(t);
    auto r = run_sync(log_in_and_out(connector, account(), password));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.expected) << c.name;
  }
}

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
