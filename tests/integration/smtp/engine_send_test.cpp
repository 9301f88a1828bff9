// Send through the engine's worker: the live backend builds and submits, the
// offline backend builds and reports the size.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/worker/engine.h"
#include "engine/worker/live_handlers.h"
#include "fixture.h"
#include "imap_probe.h"
#include "mail_servers.h"
#include "smtp_server.h"

using namespace mail;

namespace {

// Results for other ids that arrive first are kept in the output. An empty wait() ends the loop
// before the matching Completed.
std::vector<EngineResult> run(EngineHandle& engine, EngineRequest request) {
  const RequestId id = request.id();
  EXPECT_TRUE(engine.submit(std::move(request)));
  std::vector<EngineResult> out;
  while (auto r = engine.wait()) {
    const bool done = std::holds_alternative<EngineResult::Completed>(r->value) && r->id() == id;
    out.push_back(std::move(*r));
    if (done) break;
  }
  return out;
}

}  // namespace

TEST(EngineSend, LiveBackendAnswersSentWithTheSizeTheServerReceived) {
  auto server = testsupport::SmtpServer::start({.auth = "LOGIN"});
  ASSERT_TRUE(server) << server.error();
  smtptest::trust((*server)->ca_file());
  EngineHandle engine = start();
  ASSERT_TRUE(engine.is_live());
  DraftData d;
  d.to = "bob@example.net";
  // The Bcc address must reach the server as a recipient but must not appear in the message text,
  // as checked below.
  d.bcc = "erin@example.net";
  d.subject = "through the worker";
  d.body = "hello";
  const RequestId id = new_request_id();
  auto results =
      run(engine, EngineRequest::Send{smtptest::account((*server)->starttls_port()), d, id});
  ASSERT_EQ(results.size(), 2u);
  auto* sent = std::get_if<EngineResult::Sent>(&results[0].value);
  ASSERT_NE(sent, nullptr) << (std::holds_alternative<EngineResult::Failed>(results[0].value)
                                   ? std::get<EngineResult::Failed>(results[0].value).message
                                   : std::string(result_name(results[0])));
  auto messages = (*server)->messages();
  ASSERT_EQ(messages.size(), 1u);
  // The reported size equals the byte count the server actually received.
  EXPECT_EQ(sent->bytes, messages[0].data.size());
  EXPECT_EQ(messages[0].rcpt_tos,
            (std::vector<std::string>{"bob@example.net", "erin@example.net"}));
  // The Bcc address never appears in the submitted data.
  EXPECT_EQ(messages[0].data.find("erin@"), std::string::npos);
  auto* completed = std::get_if<EngineResult::Completed>(&results[1].value);
  ASSERT_NE(completed, nullptr);
  EXPECT_EQ(completed->kind, RequestKind::Send);

  // A failure is Failed "smtp" with the fixed sentence.
  AccountSettings wrong = smtptest::account((*server)->starttls_port(), "nope");
  results = run(engine, EngineRequest::Send{wrong, d, new_request_id()});
  auto* failed = std::get_if<EngineResult::Failed>(&results[0].value);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->operation, "smtp");
  EXPECT_EQ(failed->message, "authentication failed — check the username and password");
}

// This server offers only PLAIN, so the send must choose it. The recorded mechanism confirms which
// one was used.
TEST(EngineSend, PasswordAccountSendsToAServerThatOffersOnlyPlain) {
  auto server = testsupport::SmtpServer::start({.auth = "PLAIN"});
  ASSERT_TRUE(server) << server.error();
  smtptest::trust((*server)->ca_file());
  EngineHandle engine = start();
  ASSERT_TRUE(engine.is_live());
  DraftData d;
  d.to = "bob@example.net";
  d.subject = "plain only";
  d.body = "hello";
  auto results = run(engine, EngineRequest::Send{smtptest::account((*server)->starttls_port()), d,
                                                 new_request_id()});
  ASSERT_FALSE(results.empty());
  auto* sent = std::get_if<EngineResult::Sent>(&results[0].value);
  ASSERT_NE(sent, nullptr) << (std::holds_alternative<EngineResult::Failed>(results[0].value)
                                   ? std::get<EngineResult::Failed>(results[0].value).message
                                   : std::string(result_name(results[0])));
  auto messages = (*server)->messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].mechanism, "PLAIN");
  EXPECT_EQ(sent->bytes, messages[0].data.size());
}

// The offline backend never sends. It builds the message and reports its size inside a Failed
// "send" message.
TEST(EngineSend, OfflineBackendBuildsTheMessageAndReportsItsSize) {
  EngineHandle engine = start_with(std::make_unique<OfflineBackend>());
  DraftData d;
  d.to = "bob@example.net";
  d.subject = "offline";
  d.body = "hello";
  auto results = run(engine, EngineRequest::Send{smtptest::account(587), d, new_request_id()});
  ASSERT_EQ(results.size(), 2u);
  auto* failed = std::get_if<EngineResult::Failed>(&results[0].value);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->operation, "send");
  EXPECT_TRUE(failed->message.starts_with("SMTP is offline; validated ")) << failed->message;
  EXPECT_TRUE(failed->message.ends_with(" MIME bytes locally but did not send")) << failed->message;

  // The attachment refers to content that is not stored on this device. The failure names the file
  // instead of reporting a size.
  d.attachments.push_back(
      {"mail-attachment:blake3:" + std::string(64, '0'), "gone.pdf", "application/pdf", 10});
  results = run(engine, EngineRequest::Send{smtptest::account(587), d, new_request_id()});
  failed = std::get_if<EngineResult::Failed>(&results[0].value);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->message, "attachment gone.pdf is not available on this device yet");
}

namespace {

// One user known to both the IMAP and SMTP servers, so the same account can submit and then file
// its copy.
const testsupport::MailServerUser both{"alice@example.org", "correct horse battery", "token"};

// An account on both servers, its IMAP folders shaped like a provider's.
AccountSettings account_on(const testsupport::MailServers& s) {
  // The SMTP side comes from smtptest::account. Pointing IMAP at the Dovecot lets the engine
  // append the sent copy there.
  AccountSettings a = smtptest::account(s.smtp->starttls_port());
  a.imap_host = "127.0.0.1";
  a.imap_port = s.imap->port();
  return a;
}

DraftData draft_with_id(std::string subject) {
  DraftData d;
  d.to = "bob@example.net";
  d.subject = std::move(subject);
  d.body = "hello";
  return d;
}

// The Message-ID of a submitted message, without angle brackets.
std::string message_id_of(const std::string& data) {
  // For "Message-ID: <abc@host>", start lands after '<' and the substring runs up to '>', giving
  // abc@host. When '>' is missing, the length wraps and the rest of the data is returned.
  const auto at = data.find("Message-ID: <");
  if (at == std::string::npos) return {};
  const auto start = at + std::string_view("Message-ID: <").size();
  return data.substr(start, data.find('>', start) - start);
}

}  // namespace

// The probe looks in "INBOX.Sent Items", so the engine has to find the Sent mailbox under that
// server's names. It is not expected at a fixed name.
TEST(EngineSend, ASentMessageIsAppendedSeenToTheSentMailboxWhereverTheServerKeepsIt) {
  auto s = testsupport::start_mail_servers(
      both, {}, {.inbox_prefix = true, .other_names = true, .no_move = true});
  ASSERT_TRUE(s) << s.error();
  smtptest::trust((*s)->trust_file);
  EngineHandle engine = start();
  auto results =
      run(engine, EngineRequest::Send{account_on(**s), draft_with_id("kept"), new_request_id()});
  auto* sent = std::get_if<EngineResult::Sent>(&results[0].value);
  ASSERT_NE(sent, nullptr) << result_name(results[0]);
  EXPECT_FALSE(sent->sent_copy_error) << *sent->sent_copy_error;
  auto messages = (*s)->smtp->messages();
  ASSERT_EQ(messages.size(), 1u);
  const std::string id = message_id_of(messages[0].data);
  ASSERT_FALSE(id.empty());
  testsupport::ImapProbe probe((*s)->imap->port(), both.user, both.password);
  auto flags = probe.flags_of("INBOX.Sent Items", id);
  ASSERT_TRUE(flags);
  // Exactly one message carries this Message-ID, and it must have \Seen.
  ASSERT_EQ(flags->size(), 1u);
  EXPECT_NE(std::find((*flags)[0].begin(), (*flags)[0].end(), "\\Seen"), (*flags)[0].end());
}

TEST(EngineSend, ACopyThatCannotBeSavedLeavesTheSendASuccessAndSaysWhy) {
  auto server = testsupport::SmtpServer::start({});
  ASSERT_TRUE(server) << server.error();
  smtptest::trust((*server)->ca_file());
  AccountSettings a = smtptest::account((*server)->starttls_port());
  a.imap_host = "127.0.0.1";
  // IMAP points at a closed port, so only the copy to Sent fails. The send itself must still
  // report Sent.
  a.imap_port = testsupport::closed_port();
  EngineHandle engine = start();
  auto results = run(engine, EngineRequest::Send{a, draft_with_id("lost copy"), new_request_id()});
  auto* sent = std::get_if<EngineResult::Sent>(&results[0].value);
  ASSERT_NE(sent, nullptr) << result_name(results[0]);
  ASSERT_TRUE(sent->sent_copy_error);
  EXPECT_EQ(*sent->sent_copy_error, "connection refused — check the host and port");
  // The server still received the message despite the failed copy.
  EXPECT_EQ((*server)->messages().size(), 1u);

  // Providers that file submissions themselves get no second copy.
  a.smtp_host = "smtp.gmail.com";
  // These checks show that the host match ignores case, surrounding spaces and a trailing dot.
  EXPECT_TRUE(files_submissions_itself(a));
  a.smtp_host = " SMTP-MAIL.Outlook.com. ";
  EXPECT_TRUE(files_submissions_itself(a));
  a.smtp_host = "smtp.example.org";
  EXPECT_FALSE(files_submissions_itself(a));
}

// A single engine handles all three cases in turn. Each Failed carries a sentence and an error
// kind, and only LogInRefused makes needs_sign_in true.
TEST(EngineSend, FailuresCarryTheirKindAndOnlyARefusedLogInNeedsSignIn) {
  auto server = testsupport::SmtpServer::start({});
  ASSERT_TRUE(server) << server.error();
  smtptest::trust((*server)->ca_file());
  EngineHandle engine = start();
  struct Case {
    std::string name;
    AccountSettings account;
    std::string message;
    ConnectionErrorKind kind;
  };
  AccountSettings misspelt = smtptest::account((*server)->starttls_port());
  // Names under .invalid never resolve, so this account fails at host lookup.
  misspelt.smtp_host = "smtp.example.invalid";
  const std::vector<Case> cases = {
      {"misspelt host", misspelt, "host not found — check the server address",
       ConnectionErrorKind::HostLookup},
      {"refused", smtptest::account(testsupport::closed_port()),
       "connection refused — check the host and port", ConnectionErrorKind::Refused},
      {"wrong password", smtptest::account((*server)->starttls_port(), "wrong"),
       "authentication failed — check the username and password",
       ConnectionErrorKind::LogInRefused},
  };
  for (const auto& c : cases) {
    auto results =
        run(engine, EngineRequest::Send{c.account, draft_with_id(c.name), new_request_id()});
    auto* failed = std::get_if<EngineResult::Failed>(&results[0].value);
    ASSERT_NE(failed, nullptr) << c.name;
    EXPECT_EQ(failed->message, c.message) << c.name;
    EXPECT_EQ(failed->error, c.kind) << c.name;
    EXPECT_EQ(needs_sign_in(failed->error), c.kind == ConnectionErrorKind::LogInRefused) << c.name;
  }
}

TEST(EngineSend, AnImapOutageAtConnectIsReportedAsSuchNotAsAWrongPassword) {
  // auth_unavailable makes the IMAP server report its authentication as unavailable. The failure
  // must be ServerUnavailable and not LogInRefused, so it does not trigger a sign-in prompt.
  auto s = testsupport::start_mail_servers(both, {}, {.auth_unavailable = true});
  ASSERT_TRUE(s) << s.error();
  smtptest::trust((*s)->trust_file);
  EngineHandle engine = start();
  auto results = run(engine, EngineRequest::Connect{account_on(**s), new_request_id()});
  auto* failed = std::get_if<EngineResult::Failed>(&results[0].value);
  ASSERT_NE(failed, nullptr) << result_name(results[0]);
  EXPECT_EQ(failed->operation, "connect");
  EXPECT_EQ(failed->message, server_unavailable_sentence);
  EXPECT_EQ(failed->error, ConnectionErrorKind::ServerUnavailable);
}
