// The engine against Dovecot shaped like other servers: every folder under
// "INBOX." with "." as separator, the role folders under other names (with
// or without special-use attributes), no MOVE after log-in and no Archive
// folder yet. Each effect is checked on the server with a second connection.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "dovecot_server.h"
#include "engine/worker/engine.h"
#include "imap_probe.h"
#include "net/tls/tls.h"

using namespace mail;
using testsupport::DovecotShape;
using testsupport::plain_message;

namespace {

// Each test must call start_server first: the fixture has no server, role store or engine until
// then, and every helper reads `server`.
class ServerShapes : public ::testing::Test {
 protected:
  void start_server(DovecotShape shape) {
    // The shape sets how this Dovecot lays out its folders, so each test picks the server layout
    // it checks against.
    auto s = testsupport::DovecotServer::start({.shape = shape});
    ASSERT_TRUE(s) << s.error();
    server = std::move(*s);
    // Points the TLS layer at this server's CA file through the environment, with overwrite on, so
    // the engine's connections accept the test server's certificate.
    setenv(tls::extra_ca_env, server->ca_file().c_str(), 1);
    state = std::filesystem::path(server->dir()) / "mail-state";
    // The role store lives in the server's own directory. The same shared object goes to the
    // backend, so tests can put a map into it or read it back and see what the engine learned.
    roles = std::make_shared<MailboxRoleStore>(mailbox_roles_path(state));
    auto live = make_live_backend({}, roles);
    ASSERT_TRUE(live) << live.error();
    // `engine` is optional: a test that fails before this line leaves it empty.
    engine.emplace(start_with(std::move(*live)));
  }
  void TearDown() override {
    // The engine is reset before the CA variable is removed; on an empty optional this does
    // nothing.
    engine.reset();
    unsetenv(tls::extra_ca_env);
  }

  // The email here is also the key the role store is looked up by in the tests below.
  AccountSettings account() const {
    AccountSettings a;
    a.email = "bob@example.com";
    a.imap_host = "127.0.0.1";
    a.imap_port = server->port();
    a.username = server->user();
    a.password = server->password();
    return a;
  }

  // A separate connection with the same credentials, used to put messages on the server and check
  // the engine's effects apart from the engine.
  testsupport::ImapProbe probe() const {
    return testsupport::ImapProbe(server->port(), server->user(), server->password());
  }

  // Runs one request; its answers up to Completed.
  std::vector<EngineResult> ask(EngineRequest request) {
    // The id is read before `request` is moved into submit.
    const RequestId id = request.id();
    EXPECT_TRUE(engine->submit(std::move(request)));
    std::vector<EngineResult> out;
    // Keeps every result in arrival order, other requests' included, until the Completed for this
    // id. If wait yields nothing the loop ends early and returns what it has.
    while (auto r = engine->wait()) {
      out.push_back(std::move(*r));
      if (std::holds_alternative<EngineResult::Completed>(out.back().value) &&
          out.back().id() == id)
        break;
    }
    return out;
  }

  // Gives the first Failed result as "operation: message", or an empty string when none failed;
  // used only as text in assertion messages.
  static std::string failure(const std::vector<EngineResult>& results) {
    for (const auto& r : results)
      if (auto* f = std::get_if<EngineResult::Failed>(&r.value))
        return f->operation + ": " + f->message;
    return {};
  }

  // The subjects a refresh of the role returns.
  std::set<std::string> refresh(FolderRole role) {
    auto results = ask(EngineRequest::Refresh{account(), new_request_id(), role});
    std::set<std::string> subjects;
    // Only the first answer is checked for Refreshed; a failed refresh leaves the set empty and
    // reports the failure text.
    auto* refreshed = std::get_if<EngineResult::Refreshed>(&results.front().value);
    EXPECT_NE(refreshed, nullptr) << folder_key(role) << ": " << failure(results);
    if (refreshed)
      for (const auto& m : refreshed->messages) subjects.insert(m.subject);
    return subjects;
  }

  // Sets only the folder and Message-ID, so the engine has to find the message on the server from
  // those two fields.
  static MessageRecord record(FolderRole folder, std::string message_id) {
    MessageRecord r;
    r.folder = folder;
    r.message_id = std::move(message_id);
    return r;
  }

  std::unique_ptr<testsupport::DovecotServer> server;
  std::filesystem::path state;
  std::shared_ptr<MailboxRoleStore> roles;
  std::optional<EngineHandle> engine;
};

// Every folder under "INBOX.", role folders under other names, no MOVE and no Archive folder.
const DovecotShape provider_like{
    .inbox_prefix = true, .other_names = true, .no_move = true, .no_archive = true};

}  // namespace

TEST_F(ServerShapes, ConnectLearnsWhereEachRoleLivesAndKeepsItForTheAccount) {
  start_server(provider_like);
  auto results = ask(EngineRequest::Connect{account(), new_request_id()});
  // Three answers are expected, with the folder list second.
  ASSERT_EQ(results.size(), 3u) << failure(results);
  auto& listed = std::get<EngineResult::FoldersListed>(results[1].value);
  EXPECT_EQ(std::set<std::string>(listed.folders.begin(), listed.folders.end()),
            (std::set<std::string>{"INBOX", "INBOX.Drafts", "INBOX.Sent Items", "INBOX.Spam",
                                   "INBOX.Deleted Items"}));
  // Kept in Mail's local state, where a new engine finds it.
  MailboxRoleStore reread(mailbox_roles_path(state));
  // Stored maps are keyed by the email and by "user@host:port".
  auto kept = reread.find("bob@example.com",
                          server->user() + "@127.0.0.1:" + std::to_string(server->port()));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->prefix, "INBOX.");
  EXPECT_EQ(kept->roles.at("sent").mailbox, "INBOX.Sent Items");
  EXPECT_EQ(kept->roles.at("trash").mailbox, "INBOX.Deleted Items");
  EXPECT_EQ(kept->roles.at("junk").mailbox, "INBOX.Spam");
  EXPECT_EQ(kept->roles.at("drafts").mailbox, "INBOX.Drafts");
  // With no Archive on the server, the map still names one under the prefix but marks it as not
  // existing.
  EXPECT_EQ(kept->roles.at("archive").mailbox, "INBOX.Archive");
  EXPECT_FALSE(kept->roles.at("archive").exists);
}

TEST_F(ServerShapes, EachRoleRefreshesFromItsOwnMailbox) {
  start_server(provider_like);
  {
    auto p = probe();
    p.append("INBOX", "()", plain_message("in inbox", "inbox@x"));
    p.append("INBOX", "(\\Flagged)", plain_message("starred", "starred@x"));
    p.append("INBOX.Sent Items", "(\\Seen)", plain_message("sent", "sent@x"));
    p.append("INBOX.Drafts", "(\\Seen \\Draft)", plain_message("draft", "draft@x"));
    p.append("INBOX.Deleted Items", "()", plain_message("deleted", "deleted@x"));
    p.append("INBOX.Spam", "()", plain_message("spam", "spam@x"));
  }
  // The first refresh of the account learns the map.
  EXPECT_EQ(refresh(FolderRole::Inbox), (std::set<std::string>{"in inbox", "starred"}));
  EXPECT_EQ(refresh(FolderRole::Starred), (std::set<std::string>{"starred"}));
  EXPECT_EQ(refresh(FolderRole::Sent), (std::set<std::string>{"sent"}));
  EXPECT_EQ(refresh(FolderRole::Drafts), (std::set<std::string>{"draft"}));
  EXPECT_EQ(refresh(FolderRole::Trash), (std::set<std::string>{"deleted"}));
  EXPECT_EQ(refresh(FolderRole::Junk), (std::set<std::string>{"spam"}));
  // No Archive on the server yet: an empty folder, not a failure.
  EXPECT_EQ(refresh(FolderRole::Archive), (std::set<std::string>{}));
}

TEST_F(ServerShapes, MovesToEachRoleWithoutMoveAndCreateTheMissingArchive) {
  start_server(provider_like);
  // Archive comes first, so the first move has to create the missing mailbox before copying into
  // it.
  const std::vector<std::pair<FolderRole, std::string>> targets = {
      {FolderRole::Archive, "INBOX.Archive"}, {FolderRole::Trash, "INBOX.Deleted Items"},
      {FolderRole::Junk, "INBOX.Spam"},       {FolderRole::Sent, "INBOX.Sent Items"},
      {FolderRole::Drafts, "INBOX.Drafts"},
  };
  {
    auto p = probe();
    // A message the user marked deleted elsewhere must survive the moves.
    p.append("INBOX", "(\\Deleted)", plain_message("kept", "kept@x"));
    for (const auto& [role, mailbox] : targets)
      p.append("INBOX", "()", plain_message(mailbox, std::string(folder_key(role)) + "@x"));
  }
  for (const auto& [role, mailbox] : targets) {
    const std::string id = std::string(folder_key(role)) + "@x";
    auto results =
        ask(EngineRequest::Move{account(), record(FolderRole::Inbox, id), role, new_request_id()});
    // A successful move answers with a single result.
    ASSERT_EQ(results.size(), 1u) << folder_key(role) << ": " << failure(results);
    auto p = probe();
    EXPECT_EQ(p.count(mailbox, id), 1u) << mailbox;
    EXPECT_EQ(p.count("INBOX", id), 0u) << "expunged by UID from INBOX: " << mailbox;
  }
  auto p = probe();
  EXPECT_EQ(p.count("INBOX", "kept@x"), 1u);
  // The Archive was made under the namespace, and the map knows it exists now.
  const auto names = p.mailboxes();
  EXPECT_NE(std::find(names.begin(), names.end(), "INBOX.Archive"), names.end());
  // Read from the shared store the engine writes to: creating the Archive changed its entry to
  // existing.
  EXPECT_TRUE(
      roles
          ->find("bob@example.com", server->user() + "@127.0.0.1:" + std::to_string(server->port()))
          ->roles.at("archive")
          .exists);
}

TEST_F(ServerShapes, PurgeInTrashRemovesOnlyThatMessage) {
  start_server(provider_like);
  {
    auto p = probe();
    p.append("INBOX.Deleted Items", "()", plain_message("purge me", "purge@x"));
    // This message is flagged \Deleted too, so purging one message must not expunge both.
    p.append("INBOX.Deleted Items", "(\\Deleted)", plain_message("marked elsewhere", "other@x"));
  }
  auto results =
      ask(EngineRequest::Purge{account(), record(FolderRole::Trash, "purge@x"), new_request_id()});
  ASSERT_EQ(results.size(), 1u) << failure(results);
  auto p = probe();
  EXPECT_EQ(p.count("INBOX.Deleted Items", "purge@x"), 0u);
  EXPECT_EQ(p.count("INBOX.Deleted Items", "other@x"), 1u);
}

TEST_F(ServerShapes, WithoutSpecialUseTheRolesAreFoundUnderTheNamespacePrefix) {
  // Folders named as the roles, under "INBOX.", no attributes, no MOVE.
  start_server({.inbox_prefix = true, .no_special_use = true, .no_move = true});
  {
    auto p = probe();
    p.append("INBOX.Sent", "(\\Seen)", plain_message("sent", "sent@x"));
    p.append("INBOX", "()", plain_message("to trash", "trash@x"));
  }
  EXPECT_EQ(refresh(FolderRole::Sent), (std::set<std::string>{"sent"}));
  auto results = ask(EngineRequest::Move{account(), record(FolderRole::Inbox, "trash@x"),
                                         FolderRole::Trash, new_request_id()});
  ASSERT_EQ(results.size(), 1u) << failure(results);
  auto p = probe();
  // Trash had no attribute here, and the engine found it as "INBOX.Trash".
  EXPECT_EQ(p.count("INBOX.Trash", "trash@x"), 1u);
  EXPECT_EQ(p.count("INBOX", "trash@x"), 0u);
}

TEST_F(ServerShapes, AStoredMapThatProvesWrongIsLearntAgain) {
  start_server(provider_like);
  // A map from before the server's folders were renamed.
  MailboxRoles stale;
  // Same key format the engine uses, so this entry replaces whatever map it would look up.
  stale.server = server->user() + "@127.0.0.1:" + std::to_string(server->port());
  // Points Sent at "Sent", marked as existing, although only "INBOX.Sent Items" is on this server.
  stale.roles = {{"sent", {"Sent", true}}};
  roles->put("bob@example.com", stale);
  probe().append("INBOX.Sent Items", "(\\Seen)", plain_message("sent", "sent@x"));
  // The refresh still succeeds from the right mailbox, and the stored map is rewritten with it.
  EXPECT_EQ(refresh(FolderRole::Sent), (std::set<std::string>{"sent"}));
  EXPECT_EQ(roles->find("bob@example.com", stale.server)->roles.at("sent").mailbox,
            "INBOX.Sent Items");
}
