// What other programs reach of a running Mail: operations on their three
// paths, actions dispatched through the host, and the suite's search.

#include <gtest/gtest.h>

#include <thread>

#include "model/document/replicated.h"
#include "shell_harness.h"
#include "suite/resources/mail_registry.h"
#include "zarn_ui/pick_standin.h"
#include "zarn_ui/search.h"

using namespace shell_test;
using mail::EngineResult;
using mail::FolderRole;
using mail::MailOperation;
using mail::RequestKind;

namespace {

// Wraps an operation as a "mail.operation" invocation whose JSON payload is the encoded operation.
zarn_ui::Invocation invocation(const std::string& id, const MailOperation& op) {
  return {id, "mail.operation", nlohmann::json(mail::mail_operation_to_json(op))};
}

Options three_messages() {
  Options o;
  // Three messages dated 100, 200 and 300, each created unread.
  o.messages = {message("<a@x>", 100), message("<b@x>", 200), message("<c@x>", 300)};
  return o;
}

std::string id_text(const char* message_id) {
  return mail::stable_message_id(message_id).to_string();
}

TEST(SuiteOperations, OpeningAMessageOnlyThroughTheMutablePath) {
  Harness h(three_messages());
  h.frame();
  const std::string a = id_text("<a@x>");

  // A direct call that opens a message is refused and leaves the message unread.
  auto direct = h.app->execute_operation(invocation("1", {MailOperation::RevealMessage{a}}), h.ctx);
  ASSERT_TRUE(direct);
  EXPECT_FALSE(direct->ok);
  EXPECT_EQ(direct->message, "Open message must use the admitted mutable operation path");
  EXPECT_FALSE(h.view().document.get(mail::stable_message_id("<a@x>"))->read);

  // Through the mutable path the answer is ready as soon as begin returns. The open selects the
  // message and marks it read both in the view and in the replicated document.
  ASSERT_TRUE(
      h.app->begin_mutable_invocation(invocation("2", {MailOperation::RevealMessage{a}}), h.ctx));
  auto opened = h.app->invocation_result("2");
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->ok);
  EXPECT_FALSE(h.app->invocation_result("2")) << "an answer is handed out once";
  EXPECT_EQ(h.view().selected, mail::stable_message_id("<a@x>"));
  EXPECT_TRUE(h.view().document.get(mail::stable_message_id("<a@x>"))->read);
  EXPECT_EQ(mail::read_of(h.replicated, a), true) << "the change went to the replicated document";
}

TEST(SuiteOperations, RefusalsNameWhatIsWrong) {
  Harness h(three_messages());
  h.frame();
  struct Case {
    MailOperation op;
    std::string refusal;
  };
  // A random id names no loaded message, and the unknown folder and account names are refused the
  // same way. Saving an attachment has its own admitted path.
  const Case cases[] = {
      {{MailOperation::Reply{mail::Uuid::random_v4().to_string()}}, "message is no longer loaded"},
      {{MailOperation::RevealFolder{"Inbox"}}, "folder no longer exists"},
      {{MailOperation::RevealAccount{"nobody"}}, "account no longer exists"},
      {{MailOperation::SaveAttachment{id_text("<a@x>"), 0}},
       "Save attachment must use the admitted portal operation path"},
  };
  for (const Case& c : cases) {
    auto out = h.app->execute_operation(invocation("x", c.op), h.ctx);
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->ok);
    EXPECT_EQ(out->message, c.refusal);
  }
  // Another application's operations are not Mail's; JSON that does not
  // decode is refused with the parser's message.
  EXPECT_FALSE(h.app->execute_operation({"y", "notes.operation", "ComposeNew"}, h.ctx));
  auto bad = h.app->execute_operation({"z", "mail.operation", "composenew"}, h.ctx);
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->ok);
  EXPECT_FALSE(bad->message.empty());
}

TEST(SuiteOperations, InspectPreviewsWithoutMarkingRead) {
  Harness h(three_messages());
  h.frame();
  auto out = h.app->execute_operation(
      invocation("1", {MailOperation::InspectMessage{id_text("<b@x>")}}), h.ctx);
  ASSERT_TRUE(out && out->ok);
  EXPECT_EQ(h.view().selected, mail::stable_message_id("<b@x>"));
  EXPECT_TRUE(h.view().preview);
  EXPECT_FALSE(h.view().document.get(mail::stable_message_id("<b@x>"))->read);
  EXPECT_EQ(h.view().status, "Previewing without changing this message’s read state");
}

TEST(SuiteOperations, RefreshIsAnsweredWhenTheEngineFinishes) {
  Harness h(three_messages());
  h.frame();
  // Every startup request is answered so the app is idle before the refresh starts.
  for (const auto& r : h.engine->take()) {
    h.engine->results.send(EngineResult::Completed{r.id(), r.kind()});
  }
  h.frame();
  ASSERT_FALSE(h.app->busy());

  ASSERT_TRUE(h.app->begin_invocation(invocation("r1", {MailOperation::RefreshCurrentFolder{}})));
  EXPECT_FALSE(h.app->invocation_result("r1")) << "pending until the engine answers";
  // Other work waits while it runs.
  ASSERT_TRUE(h.app->begin_invocation(invocation("c1", {MailOperation::ComposeNew{}})));
  // While the refresh is pending, a second operation is answered at once with a refusal.
  EXPECT_EQ(h.app->invocation_result("c1")->message, "a mail operation is already running");

  auto sent = h.engine->take();
  ASSERT_EQ(sent.size(), 1u);
  h.engine->results.send(EngineResult::Completed{sent[0].id(), RequestKind::Refresh});
  h.frame();
  auto ok = h.app->invocation_result("r1");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->ok);

  ASSERT_TRUE(h.app->begin_invocation(invocation("r2", {MailOperation::RefreshCurrentFolder{}})));
  sent = h.engine->take();
  ASSERT_EQ(sent.size(), 1u);
  // Failed arrives before Completed for the same request, and the failure decides the answer, with
  // the stage and the error joined by ": ".
  h.engine->results.send(
      EngineResult::Failed{RequestKind::Refresh, sent[0].id(), "fetch", "connection reset"});
  h.engine->results.send(EngineResult::Completed{sent[0].id(), RequestKind::Refresh});
  h.frame();
  auto failed = h.app->invocation_result("r2");
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->ok);
  EXPECT_EQ(failed->code, "mail.refresh_failed");
  EXPECT_EQ(failed->message, "fetch: connection reset");
}

TEST(SuiteOperations, WithoutAnEngineRefreshIsRefused) {
  Options o = three_messages();
  // With no engine, a direct refresh is refused with one message, while a queued refresh reports
  // that it could not be queued.
  o.engine = false;
  Harness h(o);
  h.frame();
  auto out =
      h.app->execute_operation(invocation("1", {MailOperation::RefreshCurrentFolder{}}), h.ctx);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->message, "no connected mail account is available");
  ASSERT_TRUE(h.app->begin_invocation(invocation("2", {MailOperation::RefreshCurrentFolder{}})));
  EXPECT_EQ(h.app->invocation_result("2")->message, "mail refresh could not be queued");
}

TEST(SuiteOperations, AnInvitationIsCheckedThenOpensAsADraft) {
  Harness h(three_messages());
  h.frame();
  const std::string ics =
      "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nSUMMARY:Review\r\nEND:VEVENT\r\n"
      "END:VCALENDAR\r\n";
  struct Case {
    MailOperation::PrepareCalendarInvitation invite;
    std::string refusal;
  };
  // Each case breaks one rule: a missing at-sign, a control byte in the address, a subject of only
  // spaces, a control character in the subject, a NUL in the message, or a calendar that lacks
  // METHOD:REQUEST. Each is refused and the composer stays closed.
  const Case cases[] = {
      {{"no-at-sign", "Review", "", ics}, "invitation recipient is invalid"},
      {{"bob@example.org\x01", "Review", "", ics}, "invitation recipient is invalid"},
      {{"bob@example.org", "  ", "", ics}, "invitation subject is invalid"},
      {{"bob@example.org", "Re\xC2\x85view", "", ics}, "invitation subject is invalid"},
      {{"bob@example.org", "Review", std::string("a\0b", 3), ics},
       "invitation message is too large or invalid"},
      {{"bob@example.org", "Review", "", "BEGIN:VCALENDAR\r\nEND:VCALENDAR"},
       "calendar invitation is not a bounded METHOD:REQUEST VCALENDAR"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(h.app->begin_mutable_invocation(invocation("i", {c.invite}), h.ctx));
    auto out = h.app->invocation_result("i");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->message, c.refusal) << c.invite.to << " / " << c.invite.subject;
    EXPECT_FALSE(h.app->composer_open());
  }

  // The spaces around the address are trimmed before it reaches the stored draft, as the check on
  // stored.to shows.
  ASSERT_TRUE(h.app->begin_mutable_invocation(
      invocation("ok", {MailOperation::PrepareCalendarInvitation{" bob@example.org ", "Review",
                                                                 "See you", ics}}),
      h.ctx));
  auto out = h.app->invocation_result("ok");
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->ok) << out->message;
  EXPECT_EQ(out->value["kind"], "mail.draft");
  EXPECT_EQ(out->value["sort"], "invitation");
  EXPECT_TRUE(h.app->composer_open());
  EXPECT_EQ(h.view().status, "Invitation prepared — review it before sending");
  const mail::DraftData stored = mail::load_draft(h.replicated);
  EXPECT_EQ(stored.to, "bob@example.org");
  EXPECT_EQ(stored.calendar_ics, ics);
}

// `zarn-mail 'mailto:…'` with Mail running: the link arrives as the
// mailbox's compose-link action, bound like any suite action, and opens the
// composer filled from it, even while a refresh is under way.
TEST(SuiteOperations, AMailtoLinkFromAnotherProgramOpensTheComposerFilled) {
  Harness h(three_messages());
  h.frame();
  const auto mailbox = h.app->resource_lookup("mail.mailbox");
  ASSERT_TRUE(mailbox);
  const auto* spec = mailbox->action("compose-link");
  ASSERT_NE(spec, nullptr);
  auto bind = [&](const std::string& link) {
    auto payload = zarn_actions::bind_arguments(*spec, {{"link", link}});
    EXPECT_TRUE(payload);
    return zarn_ui::Invocation{"l", payload->type, payload->value};
  };

  ASSERT_TRUE(h.app->refresh_current());
  ASSERT_TRUE(h.app->busy());
  // Percent escapes are decoded, so %0D%0A ends up as a single newline. The attach parameter is
  // ignored, leaving the attachment list empty. All of this works although a refresh is still
  // running.
  ASSERT_TRUE(h.app->begin_mutable_invocation(
      bind("mailto:ada@example.org?cc=bob@example.org&subject=Caf%C3%A9%20plans&body=Hi%0D%0Athere"
           "&attach=/etc/passwd"),
      h.ctx));
  auto out = h.app->invocation_result("l");
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->ok) << out->message;
  ASSERT_TRUE(h.app->composer_open());
  const mail::Composer& c = h.app->composer();
  EXPECT_EQ(c.field_text(mail::ComposeField::To), "ada@example.org");
  EXPECT_EQ(c.field_text(mail::ComposeField::Cc), "bob@example.org");
  EXPECT_EQ(c.field_text(mail::ComposeField::Subject), "Caf\xC3\xA9 plans");
  EXPECT_EQ(c.body_text(), "Hi\nthere");
  EXPECT_TRUE(c.attachments().empty());

  // A link that cannot be read is refused with the reason, opens nothing
  // and leaves the open composition as it is.
  h.app->composer().close_composer();
  // A lone "%" cannot be decoded, so the link is refused with a message that shows the bad part,
  // and the status line tells of it.
  ASSERT_TRUE(h.app->begin_mutable_invocation(bind("mailto:ada@example.org?subject=100%"), h.ctx));
  out = h.app->invocation_result("l");
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->ok);
  EXPECT_NE(out->message.find("%"), std::string::npos) << out->message;
  EXPECT_FALSE(h.app->composer_open());
  const std::string status = h.view().status.value_or("");
  EXPECT_NE(status.find("Could not open the mail link"), std::string::npos) << status;
}

// The star is dispatched through a separate host against the replicated document. The window picks
// it up on the next frame, and the resource label then gains the ★ prefix.
TEST(SuiteActions, AStarFromAnotherProgramShowsInTheWindowAfterTheNextFrame) {
  Harness h(three_messages());
  h.frame();
  const auto tree = h.app->resource_lookup("mail.message:" + id_text("<c@x>"));
  ASSERT_TRUE(tree);
  const auto* star = tree->action("star");
  ASSERT_NE(star, nullptr);
  zarn_actions::ActionRegistry registry;
  mail::register_mail_actions(registry);
  zarn_actions::ActionHost host(registry);
  ASSERT_TRUE(host.dispatch_with_context(std::nullopt, h.replicated, star->payload, {}));
  h.frame();
  EXPECT_TRUE(h.view().document.get(mail::stable_message_id("<c@x>"))->starred);
  EXPECT_EQ(h.app->resource_lookup("mail.message:" + id_text("<c@x>"))->label, "★ Subject <c@x>");
}

// With the host set in the context, the window's own star toggle is reported as a "mail.action"
// carrying the session's origin and written to the replicated document.
TEST(SuiteActions, TheShellsOwnCommandsGoThroughTheHostsDispatch) {
  Harness h(three_messages());
  zarn_actions::ActionRegistry registry;
  mail::register_mail_actions(registry);
  zarn_actions::ActionHost host(registry);
  h.ctx.actions = &host;
  h.ctx.action_record = zarn_actions::ActionHostRecord{"desktop-session"};
  h.frame();
  h.edit()->toggle_star(mail::stable_message_id("<a@x>"));
  h.frame();
  ASSERT_FALSE(host.reports().empty());
  EXPECT_EQ(host.reports().back().type, "mail.action");
  EXPECT_EQ(host.reports().back().origin, "desktop-session");
  EXPECT_EQ(mail::starred_of(h.replicated, id_text("<a@x>")), true);
}

std::vector<std::string> found(Harness& h, std::string_view query) {
  // The provider answers from the last finished catalogue; the test waits
  // for the build the last frame started (the window never does).
  h.app->catalog().wait_for_build();
  auto provider = h.app->search_provider();
  auto page = provider->query_page(query, std::nullopt, 50, 50);
  EXPECT_TRUE(page.has_value());
  std::vector<std::string> out;
  if (page) {
    for (const auto& hit : page->hits) out.push_back(hit.address);
  }
  return out;
}

// The message is found in the Inbox, disappears from the search while it is in Trash, and is found
// again once it is moved back.
TEST(SuiteSearch, AMessageInTrashIsNotFoundUntilItLeaves) {
  Options o = three_messages();
  o.messages[1].subject = "Spatial audio notes";
  Harness h(o);
  h.frame();
  const std::string address = "mail.message:" + id_text("<b@x>") + "#open";
  EXPECT_EQ(found(h, "spatial notes"), std::vector<std::string>{address});

  h.edit()->delete_message(mail::stable_message_id("<b@x>"));
  h.frame();
  EXPECT_TRUE(found(h, "spatial notes").empty());

  h.edit()->move_to(mail::stable_message_id("<b@x>"), FolderRole::Inbox);
  h.frame();
  EXPECT_EQ(found(h, "spatial notes"), std::vector<std::string>{address});
  // Hits resolve back to the message and its actions.
  auto resolved = h.app->search_provider()->resolve(address);
  ASSERT_TRUE(resolved);
  EXPECT_NE(resolved->action("star"), nullptr);
}

}  // namespace

namespace {

TEST(SuiteOperations, SavingAnAttachmentIsAnsweredByTheSaveFlow) {
  Options o = three_messages();
  mail::AttachmentRecord a;
  a.filename = "notes.txt";
  a.content_type = "text/plain";
  // The first attachment is downloaded with its bytes, and the second has only a name and a size.
  a.content = {'h', 'i'};
  a.size = 2;
  a.downloaded = true;
  o.messages[0].attachments = {a, mail::AttachmentRecord{.filename = "later.pdf", .size = 9}};
  Harness h(o);
  auto picker = std::make_shared<zarn_ui::StandInPicker>();
  const auto previous = zarn_ui::installed_file_picker();
  zarn_ui::install_file_picker(picker);
  const fs::path target = h.dir() / "saved-notes.txt";
  picker->answer_with_path(target);
  h.frame();
  const std::string message = id_text("<a@x>");

  // Not downloaded: refused at once by the save flow.
  ASSERT_TRUE(
      h.app->begin_invocation(invocation("s0", {MailOperation::SaveAttachment{message, 1}})));
  // Attachment 1 was never downloaded, so the save flow refuses it at once with the save-failed
  // code.
  auto refused = h.app->invocation_result("s0");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->code, "mail.attachment_save_failed");

  // Saved: answered once the chooser has answered and the file is written.
  ASSERT_TRUE(
      h.app->begin_invocation(invocation("s1", {MailOperation::SaveAttachment{message, 0}})));
  std::optional<zarn_ui::InvocationOutcome> saved;
  // The save is answered only after the chooser replies and the file has been written. The test
  // polls for at most 200 frames, 5 ms apart, which is about one second.
  for (int i = 0; i < 200 && !saved; ++i) {
    h.frame();
    saved = h.app->invocation_result("s1");
    if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->ok) << saved->message;
  EXPECT_TRUE(fs::exists(target));

  // Given up by the caller while the chooser is open: the chooser is dropped.
  picker->hold();
  ASSERT_TRUE(
      h.app->begin_invocation(invocation("s2", {MailOperation::SaveAttachment{message, 0}})));
  h.frame();
  EXPECT_FALSE(h.app->invocation_result("s2"));
  h.app->cancel_invocation("s2");
  auto cancelled = h.app->invocation_result("s2");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->message, "Attachment save cancelled");
  picker->release();
  zarn_ui::install_file_picker(previous);
}

}  // namespace
