// The surfaces the shell hosts: first run to the setup sheet, the composer
// opened by keys and intents, its drafts reaching the replicated document.

#include <gtest/gtest.h>

#include "model/document/replicated.h"
#include "shell_harness.h"
#include "ui/shell/mail_app.h"

using namespace shell_test;
using mail::FolderRole;
using zarn_ui::Key;

namespace {

// Rebuilds a message with the same message-id to get its Uuid, relying on the id depending only on
// the message-id.
mail::Uuid id(const std::string& message_id) {
  return message(message_id, 0).id;
}

// Two Inbox messages with the engine off.
Options mailbox() {
  Options o;
  o.engine = false;
  o.messages = {message("in1@x", 100), message("in2@x", 200)};
  return o;
}

}  // namespace

TEST(Wiring, AddAccountOnTheFirstRunScreenOpensTheSetupSheet) {
  Options o;
  // With no accounts the shell shows the first-run screen.
  o.accounts.clear();
  o.engine = false;
  Harness h(o);
  h.frame();
  ASSERT_TRUE(h.app->first_run_shown());
  zarn_ui::SyncContext ctx;
  // Activates the add-account control by its semantic name with an empty value; true means the
  // shell handled it.
  EXPECT_TRUE(h.app->perform_semantic_action("mail.add-account", zarn_ui::SemanticAction::Activate,
                                             "", ctx));
  // The sheet appears only after the next frame, which also hides first run.
  h.frame();
  EXPECT_TRUE(h.app->setup_open());
  EXPECT_FALSE(h.app->first_run_shown());
  // The sheet opens to add a new account rather than edit an existing one.
  EXPECT_FALSE(h.app->setup().mode().edit);
  // The modal area is the whole 1280 by 800 window.
  EXPECT_EQ(h.app->modal_rect(), (zarn_ui::Rect{0, 0, 1280, 800}));
  // The sheet takes every event while open; Escape closes it and first run is back.
  h.key(Key::Escape);
  // Another frame is needed after Escape before first run shows again.
  h.frame();
  EXPECT_FALSE(h.app->setup_open());
  EXPECT_TRUE(h.app->first_run_shown());
}

TEST(Wiring, TheComposerOpensOnKeysAndIntentsAndTakesEveryEvent) {
  Harness h(mailbox());
  h.frame();
  h.type("c");
  ASSERT_TRUE(h.app->composer_open());
  h.type("e");  // typed into the composer, not an archive
  // in2@x is still in the Inbox, so the "e" did not archive it.
  EXPECT_EQ(h.view().document.get(id("in2@x"))->folder, FolderRole::Inbox);
  h.key(Key::Escape);
  EXPECT_FALSE(h.app->composer_open());

  // Selecting in2@x makes "r" reply to it: the subject gains "Re: ", and a reply is not counted as
  // editing a draft.
  h.edit()->selected = id("in2@x");
  h.type("r");
  ASSERT_TRUE(h.app->composer_open());
  EXPECT_EQ(h.app->composer().field_text(mail::ComposeField::Subject), "Re: Subject in2@x");
  EXPECT_FALSE(h.app->editing_draft());
}

TEST(Wiring, ASavedDraftReachesTheReplicatedDocumentAndShowsOnceInDrafts) {
  Harness h(mailbox());
  h.frame();
  h.type("c");
  h.app->composer().set_field_text(mail::ComposeField::Subject, "Plans for Friday");
  h.app->composer().set_body_text("Shall we?");
  // The host wraps the app so the composer can report back to it, as in the status checked next.
  mail::ShellComposerHost host(*h.app);
  h.app->composer().save_to_drafts(host);
  EXPECT_EQ(h.view().status, "Draft saved to Drafts.");
  // Two frames pass before the checks, so the saved draft can reach h.replicated and the view's
  // Drafts folder.
  h.frame();
  h.frame();
  EXPECT_EQ(mail::load_draft(h.replicated).subject, "Plans for Friday");
  const auto drafts = h.view().document.messages_in_folder(FolderRole::Drafts);
  // One entry shows that the saved message and the stored draft were merged.
  ASSERT_EQ(drafts.size(), 1u) << "the saved message and the stored draft are one";
  EXPECT_EQ(drafts[0]->subject, "Plans for Friday");
}

TEST(Wiring, ASentDraftLeavesDraftsAndTheReplicatedDocument) {
  Options o = mailbox();
  o.engine = true;
  Harness h(o);
  h.frame();
  // Draining the engine's queue here means the later take() sees only the send request.
  h.engine->take();
  h.type("c");
  h.app->composer().set_field_text(mail::ComposeField::To, "grace@example.org");
  h.app->composer().set_field_text(mail::ComposeField::Subject, "Plans for Friday");
  h.app->composer().set_body_text("Shall we?");
  mail::ShellComposerHost host(*h.app);
  h.app->composer().save_to_drafts(host);
  h.frame();
  const auto drafts = h.view().document.messages_in_folder(FolderRole::Drafts);
  ASSERT_EQ(drafts.size(), 1u);
  // EditDraft reopens the saved draft in the composer.
  h.edit()->push_intent(mail::ShellIntent::EditDraft{drafts[0]->id});
  h.frame();
  ASSERT_TRUE(h.app->composer_open());
  // Sending queues exactly one request on the engine.
  h.app->composer().send_draft(host);
  auto sent = h.engine->take();
  ASSERT_EQ(sent.size(), 1u);
  // The engine's reply is simulated: Sent reports 100 bytes for that request id, then Completed
  // closes the Send request.
  h.engine->results.send(mail::EngineResult::Sent{100, sent[0].id()});
  h.engine->results.send(mail::EngineResult::Completed{sent[0].id(), mail::RequestKind::Send});
  h.frame();
  h.frame();
  // The status shows the byte count from the Sent result.
  EXPECT_EQ(h.view().status, "Delivered (100 bytes)");
  EXPECT_TRUE(h.view().document.messages_in_folder(FolderRole::Drafts).empty());
  // The stored draft in the replicated document is cleared, so its subject reads empty, and the
  // message now sits in Sent.
  EXPECT_EQ(mail::load_draft(h.replicated).subject, "");
  EXPECT_EQ(h.view().document.messages_in_folder(FolderRole::Sent).size(), 1u);
}

TEST(Wiring, SavingAnAttachmentOfAMessageThatIsGoneSaysSo) {
  Harness h(mailbox());
  h.frame();
  // gone@x was never in the mailbox; the test only requires some non-empty status, not its
  // wording.
  h.edit()->push_intent(mail::ShellIntent::SaveAttachment{id("gone@x"), 0});
  h.frame();
  ASSERT_TRUE(h.view().status);
  EXPECT_FALSE(h.view().status->empty());
}
