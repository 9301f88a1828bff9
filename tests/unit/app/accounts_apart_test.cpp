// Several accounts in one window: each account's mail is shown, acted on and
// answered through that account alone.

#include <gtest/gtest.h>

#include "model/document/replicated.h"
#include "model/record/stable_id.h"
#include "shell_harness.h"
#include "ui/shell/mail_app.h"

using namespace shell_test;
using mail::EngineRequest;
using mail::EngineResult;
using mail::FolderRole;
using mail::RequestKind;

namespace {

// These two addresses name the accounts, key the server maps that answer() reads, and go into
// account_message_id(), so one message id gives a separate record for each account.
constexpr const char* kAda = "ada@example.org";
constexpr const char* kGrace = "grace@example.org";

Options two_accounts() {
  Options o;
  o.accounts = {account(kAda, "acct-ada"), account(kGrace, "acct-grace")};
  o.accounts[1].settings.display_name = "Grace";
  return o;
}

// A message as the engine fetches it for an account.
mail::MessageRecord fetched_for(const char* email, const std::string& message_id,
                                std::int64_t date) {
  // The id that message() gives is replaced with one scoped to the account. That way "both@x"
  // fetched for Ada and for Grace becomes two distinct records, one in each account's mail.
  mail::MessageRecord m = message(message_id, date);
  m.id = mail::account_message_id(email, message_id);
  return m;
}

// Answers every request in flight: a refresh with `messages` for the
// account it was made for (none for an account not listed), the rest done.
void answer(Harness& h, const std::map<std::string, std::vector<mail::MessageRecord>>& mail) {
  // take() empties the requests in flight, so a second call sees only requests made after this
  // one. Every request gets a Completed. A refresh first gets its Refreshed, so the messages
  // arrive before the completion.
  for (const EngineRequest& r : h.engine->take()) {
    if (r.kind() == RequestKind::Refresh) {
      const auto& refresh = std::get<EngineRequest::Refresh>(r.value);
      EngineResult::Refreshed result;
      result.id = r.id();
      result.email = refresh.account.email;
      result.folder = refresh.folder;
      // An account missing from the map still gets a Refreshed, with no messages, so its refresh
      // finishes empty rather than hanging.
      if (auto it = mail.find(refresh.account.email); it != mail.end()) {
        // Only messages that belong to the refreshed folder are returned, as a per-folder fetch
        // would do.
        for (const auto& m : it->second)
          if (mail::in_folder(m, refresh.folder)) result.messages.push_back(m);
      }
      h.engine->results.send(std::move(result));
    }
    h.engine->results.send(EngineResult::Completed{r.id(), r.kind()});
  }
  // One frame lets the app take in every result sent above.
  h.frame();
}

// The list is sorted so the checks don't depend on document order; message() gives the subjects
// "Subject " plus the message id.
std::vector<std::string> shown_subjects(const Harness& h) {
  std::vector<std::string> out;
  for (const auto& m : h.view().document) out.push_back(m.subject);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(AccountsApart, EachAccountShowsOnlyItsOwnMailAcrossSwitches) {
  Harness h(two_accounts());
  const std::map<std::string, std::vector<mail::MessageRecord>> server{
      {kAda, {fetched_for(kAda, "a1@x", 10), fetched_for(kAda, "both@x", 11)}},
      {kGrace, {fetched_for(kGrace, "g1@x", 12), fetched_for(kGrace, "both@x", 13)}}};
  // The first frame lets the app ask for the refresh of the account in view, Ada's, which answer()
  // then fills from the server map.
  h.frame();
  answer(h, server);
  EXPECT_EQ(shown_subjects(h), (std::vector<std::string>{"Subject a1@x", "Subject both@x"}));

  // The second account, picked in the sidebar as a person would.
  h.edit()->select_account(1);
  h.frame();
  // Grace's refresh is not answered yet, so an empty list shows that none of Ada's records stayed
  // in view.
  EXPECT_EQ(h.view().document.len(), 0u) << "nothing of the first account shows under it";
  answer(h, server);
  EXPECT_EQ(shown_subjects(h), (std::vector<std::string>{"Subject both@x", "Subject g1@x"}));

  // Reading the message both received, in the second account, leaves the
  // first account's copy unread.
  const auto grace_both = mail::account_message_id(kGrace, "both@x");
  // Opening the message marks Grace's copy read, as the check at the end of the test shows.
  ASSERT_TRUE(h.edit()->open_message(grace_both));
  h.frame();
  h.edit()->select_account(0);
  h.frame();
  EXPECT_EQ(shown_subjects(h), (std::vector<std::string>{"Subject a1@x", "Subject both@x"}));
  const auto* ada_both = h.view().document.get(mail::account_message_id(kAda, "both@x"));
  ASSERT_NE(ada_both, nullptr);
  EXPECT_FALSE(ada_both->read);
  // The first unread count is 2 here: a1@x and both@x in Ada's mail, neither of which was opened.
  EXPECT_EQ(h.view().folder_counts().unread[0], 2u);

  // A refresh of the second account that lands while the first is in view
  // goes to the second account's mail.
  h.edit()->select_account(1);
  h.frame();
  // These are the refresh requests made for Grace on the switch; they are kept to be answered
  // late.
  auto pending = h.engine->take();
  h.edit()->select_account(0);
  h.frame();
  // Ada's refresh requests from switching back are thrown away unanswered, so only Grace's late
  // results arrive.
  h.engine->take();
  for (const EngineRequest& r : pending) {
    EngineResult::Refreshed late;
    late.id = r.id();
    // Each late result carries Grace's address and a pending id, and has no Completed after it, so
    // it lands while Ada is in view.
    late.email = kGrace;
    late.messages = {fetched_for(kGrace, "g2@x", 20)};
    h.engine->results.send(std::move(late));
  }
  h.frame();
  EXPECT_EQ(shown_subjects(h), (std::vector<std::string>{"Subject a1@x", "Subject both@x"}));
  h.edit()->select_account(1);
  h.frame();
  // g2@x is added to Grace's mail, and g1@x and both@x stay there, so the late result was merged
  // rather than replacing the mail.
  EXPECT_EQ(shown_subjects(h),
            (std::vector<std::string>{"Subject both@x", "Subject g1@x", "Subject g2@x"}));
  const auto* grace_read = h.view().document.get(grace_both);
  ASSERT_NE(grace_read, nullptr);
  EXPECT_TRUE(grace_read->read);
}

TEST(AccountsApart, OperationsGoToTheAccountThatOwnsTheMessage) {
  Harness h(two_accounts());
  // The map has no entry for Ada, so Ada's first refresh comes back empty.
  const std::map<std::string, std::vector<mail::MessageRecord>> server{
      {kGrace, {fetched_for(kGrace, "g1@x", 12), fetched_for(kGrace, "g2@x", 13)}}};
  h.frame();
  answer(h, server);
  h.edit()->select_account(1);
  h.frame();
  // The first answer() fills Ada's refresh and this one fills Grace's after the switch.
  answer(h, server);
  const auto g1 = mail::account_message_id(kGrace, "g1@x");
  const auto g2 = mail::account_message_id(kGrace, "g2@x");
  {
    // Both actions are made under one edit and flushed by one frame, so the engine gets SyncFlags
    // and then Move, in that order.
    auto v = h.edit();
    v->toggle_star(g1);
    v->command(g2, mail::MessageCommand::Archive);
  }
  h.frame();
  const auto sent = h.engine->take();
  std::vector<RequestKind> kinds;
  for (const EngineRequest& r : sent) {
    kinds.push_back(r.kind());
    EXPECT_EQ(r.account_email(), kGrace) << mail::request_kind_name(r.kind());
  }
  EXPECT_EQ(kinds, (std::vector<RequestKind>{RequestKind::SyncFlags, RequestKind::Move}));
  // A failure is reported for the account the request was made for.
  h.edit()->select_account(0);
  h.frame();
  // The refresh requests from the switch to Ada are dropped, so the Failed below is the only thing
  // that happens.
  h.engine->take();
  // The failure names only the Move's request id, so the app must find the account from its own
  // record of that request.
  h.engine->results.send(
      EngineResult::Failed{RequestKind::Move, sent[1].id(), "move", "connection timed out"});
  h.frame();
  EXPECT_EQ(h.reported(kGrace), "failed");
  EXPECT_NE(h.reported(kAda), "failed");
}

TEST(AccountsApart, RepliesGoOutFromTheAccountThatReceivedTheMessage) {
  Harness h(two_accounts());
  const std::map<std::string, std::vector<mail::MessageRecord>> server{
      {kGrace, {fetched_for(kGrace, "g1@x", 12)}}};
  h.frame();
  answer(h, server);
  h.edit()->select_account(1);
  h.frame();
  answer(h, server);
  const auto g1 = mail::account_message_id(kGrace, "g1@x");
  // A reply to g1 opens the composer with From set to the account that received it, Grace.
  h.edit()->push_intent(mail::ShellIntent::Reply{g1});
  h.frame();
  ASSERT_TRUE(h.app->composer_open());
  EXPECT_EQ(h.app->composer().from(), kGrace);
  // Both accounts are offered; the From row reads the sender.
  EXPECT_EQ(h.app->composer().senders().size(), 2u);
  EXPECT_EQ(h.app->composer().from_text(), "Grace <grace@example.org>");

  // The person switches to the first account while writing: the reply still
  // goes out from the second.
  h.edit()->select_account(0);
  h.frame();
  // The refresh requests from the switch are dropped so that sent holds only what the send action
  // makes.
  h.engine->take();
  ASSERT_TRUE(h.app->perform_semantic_action("mail.compose:send", zarn_ui::SemanticAction::Activate,
                                             "", h.ctx));
  auto sent = h.engine->take();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].kind(), RequestKind::Send);
  const auto& send = std::get<EngineRequest::Send>(sent[0].value);
  EXPECT_EQ(send.account.email, kGrace);
  EXPECT_EQ(send.draft.from, kGrace);
  // The engine reports the send as done and completed while Ada is in view.
  h.engine->results.send(EngineResult::Sent{900, send.id});
  h.engine->results.send(EngineResult::Completed{send.id, RequestKind::Send});
  h.frame();
  EXPECT_EQ(h.view().document.count_in_folder(FolderRole::Sent), 0u)
      << "the copy is not filed under the account in view";
  h.edit()->select_account(1);
  h.frame();
  // The Sent copy was filed under Grace and shows once Grace is in view again.
  ASSERT_EQ(h.view().document.count_in_folder(FolderRole::Sent), 1u);
  EXPECT_EQ(h.view().document.messages_in_folder(FolderRole::Sent)[0]->from.email, kGrace);

  // The From row chooses another account; a saved draft remembers it and
  // shows in that account's Drafts only.
  h.edit()->push_intent(mail::ShellIntent::ComposeNew{});
  h.frame();
  // A new message starts from the account in view, Grace.
  EXPECT_EQ(h.app->composer().from(), kGrace);
  ASSERT_TRUE(h.app->perform_semantic_action("mail.compose:from", zarn_ui::SemanticAction::Activate,
                                             "", h.ctx));
  // Activating the From row moves the sender from Grace to Ada.
  EXPECT_EQ(h.app->composer().from(), kAda);
  EXPECT_FALSE(h.app->perform_semantic_action(
      "mail.compose:from", zarn_ui::SemanticAction::SetValue, "nobody@example.org", h.ctx));
  ASSERT_TRUE(h.app->perform_semantic_action("mail.compose:subject",
                                             zarn_ui::SemanticAction::SetValue, "Plans", h.ctx));
  ASSERT_TRUE(h.app->perform_semantic_action("mail.compose:save", zarn_ui::SemanticAction::Activate,
                                             "", h.ctx));
  h.frame();
  h.frame();
  // load_draft reads the draft saved in the replicated document, and it keeps Ada as the sender.
  EXPECT_EQ(mail::load_draft(h.replicated).from, kAda);
  EXPECT_EQ(h.view().document.count_in_folder(FolderRole::Drafts), 0u);
  h.edit()->select_account(0);
  h.frame();
  ASSERT_EQ(h.view().document.count_in_folder(FolderRole::Drafts), 1u);
  const auto* draft = h.view().document.messages_in_folder(FolderRole::Drafts)[0];
  EXPECT_EQ(draft->from.email, kAda);
  // Reopening the saved draft brings Ada back as the sender.
  h.edit()->push_intent(mail::ShellIntent::EditDraft{draft->id});
  h.frame();
  EXPECT_EQ(h.app->composer().from(), kAda);
}

TEST(AccountsApart, RemovedAccountsTakeTheirMailAlong) {
  Harness h(two_accounts());
  const std::map<std::string, std::vector<mail::MessageRecord>> server{
      {kAda, {fetched_for(kAda, "a1@x", 10)}}, {kGrace, {fetched_for(kGrace, "g1@x", 12)}}};
  h.frame();
  answer(h, server);
  h.edit()->select_account(1);
  h.frame();
  answer(h, server);
  {
    auto v = h.edit();
    // Ada's account, index 0, is removed under an edit; Grace's mail stays in view.
    mail::remove_account(v->accounts, 0);
  }
  h.frame();
  EXPECT_EQ(shown_subjects(h), (std::vector<std::string>{"Subject g1@x"}));
  // No other account's document is kept, so Ada's mail went away with her account.
  EXPECT_TRUE(h.view().other_documents.empty());
  // A late refresh for the removed account is dropped, not shown here.
  EngineResult::Refreshed late;
  late.email = kAda;
  late.messages = {fetched_for(kAda, "a2@x", 30)};
  // A refresh for Ada is registered with the app so that its id is in flight when the result comes
  // in after the removal.
  EngineRequest::Refresh refresh;
  refresh.account.email = kAda;
  refresh.id = mail::new_request_id();
  late.id = refresh.id;
  ASSERT_TRUE(h.app->send_request(refresh));
  h.engine->results.send(std::move(late));
  h.frame();
  // The late result for the removed account added nothing to Grace's view.
  EXPECT_EQ(shown_subjects(h), (std::vector<std::string>{"Subject g1@x"}));
}
