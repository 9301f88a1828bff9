/*
 * Exercises the step-driven SMTP client: server bytes go in through receive, and next yields one
 * step at a time (write bytes, read a reply, start TLS, fail or finish). play drives a Client
 * against a Script, checking that the bytes written since the last answer match each turn before
 * feeding the scripted reply, and gathers the result in an Outcome. The tests cover STARTTLS
 * ordering, authentication mechanism choice, envelope and address checks, failure kinds, size
 * limits, and dot-stuffed DATA encoding across piece boundaries.
 */
#include "net/smtp/client.h"

#include <gtest/gtest.h>

#include <deque>
#include <utility>

using namespace mail::smtp;

namespace {

// Plays a conversation: for every client write, checks it against the next
// expected line(s) and answers with the scripted server bytes.
struct Script {
  // (what the client must have written since the last answer, server answer)
  std::deque<std::pair<std::string, std::string>> turns;
};

// noop_accepted stays true unless a Done step reports otherwise, so a failed run leaves it true.
struct Outcome {
  std::string written;  // everything the client wrote
  std::optional<std::string> error;
  Client::FailureKind kind = Client::FailureKind::Unclassified;
  bool noop_accepted = true;
  int tls_starts = 0;
};

// The greeting is received before the first step. The guard caps a client that never ends at 10000
// steps. StartTls is answered at once with tls_ready and no handshake. When the script runs out,
// close_when_out reports a hang-up instead of failing the test.
Outcome play(Client& client, std::string greeting, Script script, bool close_when_out = false) {
  Outcome out;
  std::string pending;  // written but not yet answered
  client.receive(greeting);
  for (int guard = 0; guard < 10000; ++guard) {
    auto step = client.next();
    if (auto* w = std::get_if<Client::Write>(&step)) {
      out.written += w->bytes;
      pending += w->bytes;
      continue;
    }
    if (std::holds_alternative<Client::StartTls>(step)) {
      ++out.tls_starts;
      client.tls_ready();
      continue;
    }
    if (std::holds_alternative<Client::Read>(step)) {
      if (script.turns.empty()) {
        if (close_when_out) {
          client.closed();
          continue;
        }
        ADD_FAILURE() << "client waits but the script is over; pending: " << pending;
        return out;
      }
      auto [expect, answer] = script.turns.front();
      script.turns.pop_front();
      EXPECT_EQ(pending, expect);
      pending.clear();
      client.receive(answer);
      continue;
    }
    if (auto* f = std::get_if<Client::Failed>(&step)) {
      out.error = f->error;
      out.kind = f->kind;
      return out;
    }
    out.noop_accepted = std::get<Client::Done>(step).noop_accepted;
    // Done is accepted with nothing unanswered, or with only a QUIT the client did not wait on.
    EXPECT_TRUE(pending.empty() || pending == "QUIT\r\n") << pending;
    return out;
  }
  ADD_FAILURE() << "conversation did not end";
  return out;
}

// ehlo_plain offers STARTTLS but no AUTH; ehlo_tls offers SIZE 10000 and three AUTH mechanisms,
// and the size test relies on that limit.
const std::string ehlo_plain = "250-mx.test\r\n250-STARTTLS\r\n250 8BITMIME\r\n";
const std::string ehlo_tls = "250-mx.test\r\n250-SIZE 10000\r\n250 AUTH PLAIN LOGIN XOAUTH2\r\n";

// The recipient list repeats bob so tests can check that duplicates are sent as given.
ClientOptions submission(std::string_view message) {
  ClientOptions o;
  o.helo_name = "client.test";
  o.tls = TlsMode::StartTls;
  o.credentials = Credentials{"alice", "s3cret"};
  o.mechanisms = {Mechanism::Login};
  o.envelope =
      Envelope{"alice@example.org", {"bob@example.org", "carol@example.org", "bob@example.org"}};
  o.message = message;
  return o;
}

}  // namespace

// SIZE carries the unencoded message length. In DATA the leading dot is doubled, the bare LF
// becomes CRLF, and the end gains CRLF then the terminating dot line; each recipient, duplicate
// included, gets its own RCPT.
TEST(SmtpClient, SubmissionOverStartTlsWithLoginSendsEveryRecipientAndTheStuffedMessage) {
  const std::string message = "Subject: x\r\n\r\n.leading dot\r\nbare lf\nend";
  Client c(submission(message));
  Script s{{
      {"EHLO client.test\r\n", ehlo_plain},
      {"STARTTLS\r\n", "220 2.0.0 go ahead\r\n"},
      {"EHLO client.test\r\n", ehlo_tls},
      {"AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n"},
      {"YWxpY2U=\r\n", "334 UGFzc3dvcmQ6\r\n"},
      {"czNjcmV0\r\n", "235 2.7.0 ok\r\n"},
      {"MAIL FROM:<alice@example.org> SIZE=" + std::to_string(message.size()) + "\r\n",
       "250 ok\r\n"},
      {"RCPT TO:<bob@example.org>\r\n", "250 ok\r\n"},
      {"RCPT TO:<carol@example.org>\r\n", "250 ok\r\n"},
      {"RCPT TO:<bob@example.org>\r\n", "250 ok\r\n"},
      {"DATA\r\n", "354 go\r\n"},
      {"Subject: x\r\n\r\n..leading dot\r\nbare lf\r\nend\r\n.\r\n", "250 queued\r\n"},
      {"QUIT\r\n", "221 bye\r\n"},
  }};
  auto out = play(c, "220 mx.test ESMTP\r\n", s);
  EXPECT_FALSE(out.error) << *out.error;
  EXPECT_EQ(out.tls_starts, 1);
  EXPECT_EQ(c.mechanism(), Mechanism::Login);
}

// Implicit TLS skips STARTTLS, and without an envelope the client goes from authentication
// straight to NOOP and QUIT.
TEST(SmtpClient, AuthPlainAndXoauth2CarryTheirInitialResponses) {
  struct Case {
    Mechanism mechanism;
    std::string command;
  };
  // base64("\0alice\0s3cret") and base64("user=alice\1auth=Bearer s3cret\1\1")
  for (const auto& c : {Case{Mechanism::Plain, "AUTH PLAIN AGFsaWNlAHMzY3JldA==\r\n"},
                        Case{Mechanism::XOAuth2,
                             "AUTH XOAUTH2 dXNlcj1hbGljZQFhdXRoPUJlYXJlciBzM2NyZXQBAQ==\r\n"}}) {
    ClientOptions o = submission("x");
    o.tls = TlsMode::Implicit;
    o.mechanisms = {c.mechanism};
    o.envelope.reset();
    o.noop = true;
    o.quit_must_succeed = true;
    Client client(o);
    Script s{{
        {"EHLO client.test\r\n", ehlo_tls},
        {c.command, "235 ok\r\n"},
        {"NOOP\r\n", "250 ok\r\n"},
        {"QUIT\r\n", "221 bye\r\n"},
    }};
    auto out = play(client, "220 hi\r\n", s);
    EXPECT_FALSE(out.error) << *out.error;
    EXPECT_TRUE(out.noop_accepted);
  }
}

// PLAIN is preferred but the server lists only LOGIN, in the "AUTH=" form, so LOGIN is used and
// its 535 becomes the error.
TEST(SmtpClient, FirstPreferredMechanismTheServerOffersIsUsed) {
  ClientOptions o = submission("x");
  o.tls = TlsMode::Implicit;
  o.mechanisms = {Mechanism::Plain, Mechanism::Login};
  o.envelope.reset();
  Client c(o);
  Script s{{{"EHLO client.test\r\n", "250-mx\r\n250 AUTH=LOGIN\r\n"},
            {"AUTH LOGIN\r\n", "535 5.7.8 no\r\n"}}};
  auto out = play(c, "220 hi\r\n", s);
  EXPECT_EQ(out.error, "authentication failed: 535 5.7.8 no");
}

// Only PLAIN is offered for a LOGIN-only client, so it fails after EHLO and the username never
// appears in what was written.
TEST(SmtpClient, NoOfferedMechanismFailsWithoutSendingCredentials) {
  ClientOptions o = submission("x");
  o.tls = TlsMode::Implicit;
  o.mechanisms = {Mechanism::Login};
  Client c(o);
  Script s{{{"EHLO client.test\r\n", "250-mx\r\n250 AUTH PLAIN\r\n"}}};
  auto out = play(c, "220 hi\r\n", s);
  ASSERT_TRUE(out.error);
  EXPECT_NE(out.error->find("No compatible authentication mechanism was found"), std::string::npos);
  EXPECT_EQ(out.written.find("alice"), std::string::npos);
}

// The 334 challenge is answered with an empty line, and the following 535 is reported as the
// failure.
TEST(SmtpClient, Xoauth2FailureChallengeIsAnsweredEmptyThenFails) {
  ClientOptions o = submission("x");
  o.tls = TlsMode::Implicit;
  o.mechanisms = {Mechanism::XOAuth2};
  Client c(o);
  Script s{{{"EHLO client.test\r\n", ehlo_tls},
            {"AUTH XOAUTH2 dXNlcj1hbGljZQFhdXRoPUJlYXJlciBzM2NyZXQBAQ==\r\n",
             "334 eyJzdGF0dXMiOiI0MDEifQ==\r\n"},
            {"\r\n", "535 5.7.8 Username and Password not accepted\r\n"}}};
  auto out = play(c, "220 hi\r\n", s);
  EXPECT_EQ(out.error, "authentication failed: 535 5.7.8 Username and Password not accepted");
}

// In STARTTLS mode an EHLO without STARTTLS ends the session before anything else is written.
TEST(SmtpClient, StartTlsIsRequiredWhenAsked) {
  Client c(submission("x"));
  Script s{{{"EHLO client.test\r\n", "250-mx\r\n250 AUTH LOGIN\r\n"}}};
  auto out = play(c, "220 hi\r\n", s);
  EXPECT_EQ(out.error, "SMTP server does not offer STARTTLS");
  EXPECT_EQ(out.kind, Client::FailureKind::StartTlsNotOffered);
  EXPECT_EQ(out.written, "EHLO client.test\r\n");
}

// A 421 greeting and a 454 to the password both map to ServerUnavailable, a 554 greeting to
// Greeting, and a 535 to LogInRefused. An EHLO 554 whose text mentions STARTTLS stays
// Unclassified, as do extra bytes after the STARTTLS reply.
TEST(SmtpClient, EachFailureCarriesTheKindOfWhereItArose) {
  // The kind comes from the step and the reply code, whatever the text says.
  using Kind = Client::FailureKind;
  const std::string tls_then = "220 go\r\n";
  auto auth_answer = [&](std::string reply) {
    return Script{{{"EHLO client.test\r\n", ehlo_plain},
                   {"STARTTLS\r\n", tls_then},
                   {"EHLO client.test\r\n", ehlo_tls},
                   {"AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n"},
                   {"YWxpY2U=\r\n", "334 UGFzc3dvcmQ6\r\n"},
                   {"czNjcmV0\r\n", std::move(reply)}}};
  };
  struct Case {
    const char* name;
    std::string greeting;
    Script script;
    Kind kind;
  };
  const Case cases[] = {
      {"STARTTLS refused",
       "220 hi\r\n",
       {{{"EHLO client.test\r\n", ehlo_plain},
         {"STARTTLS\r\n", "454 4.7.0 TLS not available\r\n"}}},
       Kind::StartTlsRefused},
      {"bytes after the STARTTLS reply",
       "220 hi\r\n",
       {{{"EHLO client.test\r\n", ehlo_plain}, {"STARTTLS\r\n", "220 go\r\n250 x\r\n"}}},
       Kind::Unclassified},
      {"EHLO refused",
       "220 hi\r\n",
       {{{"EHLO client.test\r\n", "554 5.7.1 STARTTLS policy: no service\r\n"}}},
       Kind::Unclassified},
      {"greeting 421: out of service for now",
       "421 4.3.2 Service not available\r\n",
       {},
       Kind::ServerUnavailable},
      {"greeting 554: no service here", "554 5.7.1 No SMTP service here\r\n", {}, Kind::Greeting},
      {"credentials refused", "220 hi\r\n",
       auth_answer("535 5.7.8 Authentication credentials invalid\r\n"), Kind::LogInRefused},
      {"authentication temporarily failing", "220 hi\r\n",
       auth_answer("454 4.7.0 Temporary authentication failure\r\n"), Kind::ServerUnavailable},
  };
  for (const auto& c : cases) {
    Client client(submission("x"));
    auto out = play(client, c.greeting, c.script);
    EXPECT_TRUE(out.error) << c.name;
    EXPECT_EQ(out.kind, c.kind) << c.name;
  }
}

// Extra bytes arriving with the 220 to STARTTLS end the session before any TLS start, so
// tls_starts stays 0.
TEST(SmtpClient, BytesInjectedAfterTheStartTlsReplyAreRefusedNotReadAsReplies) {
  Client c(submission("x"));
  // A man in the middle appends a reply meant to be read after the handshake.
  Script s{{{"EHLO client.test\r\n", ehlo_plain},
            {"STARTTLS\r\n", "220 go ahead\r\n250-mx.test\r\n250 AUTH LOGIN\r\n"}}};
  auto out = play(c, "220 hi\r\n", s);
  EXPECT_EQ(out.tls_starts, 0);
  ASSERT_TRUE(out.error);
  EXPECT_NE(out.error->find("after the STARTTLS reply"), std::string::npos);
}

// The EHLO sent over TLS replaces the earlier capabilities, so the LOGIN offered before TLS is not
// used.
TEST(SmtpClient, CapabilitiesFromBeforeTlsAreForgotten) {
  // Before TLS the server claims LOGIN; over TLS it offers only PLAIN.
  Client c(submission("x"));
  Script s{{{"EHLO client.test\r\n", "250-mx\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n"},
            {"STARTTLS\r\n", "220 go\r\n"},
            {"EHLO client.test\r\n", "250-mx\r\n250 AUTH PLAIN\r\n"}}};
  auto out = play(c, "220 hi\r\n", s);
  ASSERT_TRUE(out.error);
  EXPECT_NE(out.error->find("No compatible authentication mechanism"), std::string::npos);
}

// Recipients are checked after authentication but before MAIL FROM, so no part of a bad address is
// written.
TEST(SmtpClient, AddressesThatAreNotPlainNeverReachTheWire) {
  for (std::string bad : {"bob@example.org\r\nRCPT TO:<eve@evil.test>", "Bob <bob@example.org>",
                          "bob@example.org\nDATA"}) {
    ClientOptions o = submission("x");
    o.tls = TlsMode::Implicit;
    o.envelope->recipients = {"ok@example.org", bad};
    Client c(o);
    Script s{{{"EHLO client.test\r\n", ehlo_tls},
              {"AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n"},
              {"YWxpY2U=\r\n", "334 UGFzc3dvcmQ6\r\n"},
              {"czNjcmV0\r\n", "235 ok\r\n"}}};
    auto out = play(c, "220 hi\r\n", s);
    ASSERT_TRUE(out.error);
    EXPECT_NE(out.error->find("invalid recipient address"), std::string::npos);
    EXPECT_EQ(out.written.find("MAIL FROM"), std::string::npos);
    EXPECT_EQ(out.written.find("evil"), std::string::npos);
  }
}

// Each case replays the first turn accepted turns of the happy path, then rejects the next
// command. Turn 6 is the second RCPT, so the error names carol; turn 4 is MAIL FROM, with SIZE=1
// for the one-byte message.
TEST(SmtpClient, RejectionsAtEachStageEndTheConversationWithTheServersText) {
  struct Case {
    std::string stage_reply;  // answer that rejects
    int turn;                 // after how many accepted turns
    std::string error;
  };
  const std::vector<std::pair<std::string, std::string>> happy = {
      {"EHLO client.test\r\n", ehlo_tls},
      {"AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n"},
      {"YWxpY2U=\r\n", "334 UGFzc3dvcmQ6\r\n"},
      {"czNjcmV0\r\n", "235 ok\r\n"},
      {"MAIL FROM:<alice@example.org> SIZE=1\r\n", "250 ok\r\n"},
      {"RCPT TO:<bob@example.org>\r\n", "250 ok\r\n"},
      {"RCPT TO:<carol@example.org>\r\n", "250 ok\r\n"},
      {"RCPT TO:<bob@example.org>\r\n", "250 ok\r\n"},
      {"DATA\r\n", "354 go\r\n"},
      {"x\r\n.\r\n", "250 ok\r\n"},
  };
  const std::vector<Case> cases = {
      {"554 5.7.1 go away\r\n", 0, "EHLO rejected: 554 5.7.1 go away"},
      {"535 5.7.8 bad\r\n", 3, "authentication failed: 535 5.7.8 bad"},
      {"550 5.7.1 not yours\r\n", 4, "sender rejected: 550 5.7.1 not yours"},
      {"550 5.1.1 unknown\r\n", 6, "recipient carol@example.org rejected: 550 5.1.1 unknown"},
      {"451 4.3.0 later\r\n", 8, "DATA rejected: 451 4.3.0 later"},
      {"552 5.3.4 too big\r\n", 9, "message rejected: 552 5.3.4 too big"},
  };
  for (const auto& k : cases) {
    ClientOptions o = submission("x");
    o.tls = TlsMode::Implicit;
    Client c(o);
    Script s;
    for (int i = 0; i < k.turn; ++i) s.turns.push_back(happy[static_cast<std::size_t>(i)]);
    s.turns.push_back({happy[static_cast<std::size_t>(k.turn)].first, k.stage_reply});
    auto out = play(c, "220 hi\r\n", s);
    EXPECT_EQ(out.error, k.error);
  }
}

// A 554 greeting is a refusal; an empty greeting followed by a hang-up reports the closed
// connection.
TEST(SmtpClient, GreetingRefusalAndEarlyHangUpFail) {
  {
    Client c(submission("x"));
    auto out = play(c, "554 no service\r\n", {});
    EXPECT_EQ(out.error, "SMTP server refused the session: 554 no service");
  }
  {
    Client c(submission("x"));
    auto out = play(c, "", {}, /*close_when_out=*/true);
    EXPECT_EQ(out.error, "connection closed by the SMTP server");
  }
}

// A refused NOOP is not an error; it only clears noop_accepted. A failing QUIT is an error here
// because quit_must_succeed is set.
TEST(SmtpClient, RefusedNoopMarksTheSessionAndQuitErrorsFailOnlyWhenAsked) {
  ClientOptions o = submission("x");
  o.tls = TlsMode::Implicit;
  o.envelope.reset();
  o.noop = true;
  o.quit_must_succeed = true;
  {
    Client c(o);
    Script s{{{"EHLO client.test\r\n", ehlo_tls},
              {"AUTH LOGIN\r\n", "334 x\r\n"},
              {"YWxpY2U=\r\n", "334 y\r\n"},
              {"czNjcmV0\r\n", "235 ok\r\n"},
              {"NOOP\r\n", "502 no\r\n"},
              {"QUIT\r\n", "221 bye\r\n"}}};
    auto out = play(c, "220 hi\r\n", s);
    EXPECT_FALSE(out.error);
    EXPECT_FALSE(out.noop_accepted);
  }
  {
    Client c(o);
    Script s{{{"EHLO client.test\r\n", ehlo_tls},
              {"AUTH LOGIN\r\n", "334 x\r\n"},
              {"YWxpY2U=\r\n", "334 y\r\n"},
              {"czNjcmV0\r\n", "235 ok\r\n"},
              {"NOOP\r\n", "250 ok\r\n"},
              {"QUIT\r\n", "500 what\r\n"}}};
    auto out = play(c, "220 hi\r\n", s);
    EXPECT_EQ(out.error, "QUIT failed: 500 what");
  }
}

// 10001 bytes exceed the advertised SIZE 10000, so the client fails after authentication without
// starting the envelope.
TEST(SmtpClient, MessageOverTheAdvertisedSizeIsNotSent) {
  ClientOptions o = submission(std::string(10001, 'a'));
  o.tls = TlsMode::Implicit;
  Client c(o);
  Script s{{{"EHLO client.test\r\n", ehlo_tls},
            {"AUTH LOGIN\r\n", "334 x\r\n"},
            {"YWxpY2U=\r\n", "334 y\r\n"},
            {"czNjcmV0\r\n", "235 ok\r\n"}}};
  auto out = play(c, "220 hi\r\n", s);
  ASSERT_TRUE(out.error);
  EXPECT_NE(out.error->find("larger than the SMTP server accepts"), std::string::npos);
}

// Each case is also encoded in two pieces, split at every position from 0 to the full length, so a
// CR, an LF or a dot at a line start can fall on either side of a boundary. A CR followed by CRLF
// yields two line ends, and a dot inside a line is left alone.
TEST(DataEncoding, NormalisesLineEndsAndStuffsDotsAcrossPieceBoundaries) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"", ".\r\n"},
      {"a", "a\r\n.\r\n"},
      {"a\r\n", "a\r\n.\r\n"},
      {".", "..\r\n.\r\n"},
      {"a\n.b\r.c\r\n..d", "a\r\n..b\r\n..c\r\n...d\r\n.\r\n"},
      {"\r\n.\r\n", "\r\n..\r\n.\r\n"},
      {"x\r\r\ny", "x\r\n\r\ny\r\n.\r\n"},
      {"a.b\r\n", "a.b\r\n.\r\n"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(encode_data(k.in), k.out) << k.in;
    // The same result whatever the pieces.
    for (std::size_t split = 0; split <= k.in.size(); ++split) {
      DataEncoder e;
      std::string out;
      e.encode(std::string_view(k.in).substr(0, split), out);
      e.encode(std::string_view(k.in).substr(split), out);
      e.finish(out);
      EXPECT_EQ(out, k.out) << k.in << " split " << split;
    }
  }
}

// 40000 lines that each begin with a dot. This EHLO has no SIZE, so MAIL FROM carries none; play
// joins the written pieces before comparing, so they must add up to encode_data's output, and
// data_bytes_written counts the encoded bytes.
TEST(SmtpClient, LargeMessagesAreSentInPiecesThatAddUpToTheEncodedMessage) {
  std::string message;
  for (int i = 0; i < 40000; ++i) message += ".line " + std::to_string(i) + "\r\n";
  ClientOptions o = submission(message);
  o.tls = TlsMode::Implicit;
  o.envelope->recipients = {"bob@example.org"};
  Client c(o);
  Script s{{{"EHLO client.test\r\n", "250-mx\r\n250 AUTH LOGIN\r\n"},
            {"AUTH LOGIN\r\n", "334 x\r\n"},
            {"YWxpY2U=\r\n", "334 y\r\n"},
            {"czNjcmV0\r\n", "235 ok\r\n"},
            {"MAIL FROM:<alice@example.org>\r\n", "250 ok\r\n"},
            {"RCPT TO:<bob@example.org>\r\n", "250 ok\r\n"},
            {"DATA\r\n", "354 go\r\n"},
            {encode_data(message), "250 ok\r\n"},
            {"QUIT\r\n", "221 bye\r\n"}}};
  auto out = play(c, "220 hi\r\n", s);
  EXPECT_FALSE(out.error);
  EXPECT_EQ(c.data_bytes_written(), encode_data(message).size());
}
