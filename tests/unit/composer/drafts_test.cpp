// Saving drafts, reopening them, the format toggle and the send checks.
#include <gtest/gtest.h>

#include "fake_host.h"
#include "message/assembly/message.h"
#include "message/reading/record_builder.h"
#include "model/conversations/list_model.h"
#include "model/record/stable_id.h"
#include "ui/composer/draft_records.h"

namespace {

using composer_test::FakeHost;
using mail::ComposeField;
using mail::Composer;

// The last recorded host action must be a SaveDraft; std::get throws if it is another kind.
mail::DraftData reported(const FakeHost& host) {
  EXPECT_FALSE(host.recorded.empty());
  return std::get<mail::MailAction::SaveDraft>(host.recorded.back().value).draft;
}

// Opens a new composition in the given format and fills To, Subject and the body as a user would.
Composer typed(std::string to, std::string subject, std::string body,
               mail::ComposeFormat format = mail::ComposeFormat::Html) {
  Composer c(format);
  c.compose_new();
  c.set_field_text(ComposeField::To, to);
  c.set_field_text(ComposeField::Subject, subject);
  c.set_body_text(body);
  return c;
}

// A message in a thread: it answers plan.1.
mail::MessageRecord original() {
  mail::MessageRecord m;
  m.id = mail::stable_message_id("plan.2@example.org");
  m.from = {"grace@example.org", "Grace"};
  m.to = {{"ada@example.org", std::nullopt}, {"bob@example.org", std::nullopt}};
  m.subject = "Plan";
  m.text = "Room 3.";
  m.message_id = "plan.2@example.org";
  // The original already answers plan.1, so a reply to it must reference both plan.1 and plan.2.
  m.in_reply_to = "plan.1@example.org";
  m.references = {"plan.1@example.org"};
  return m;
}

TEST(Drafts, ABlankSubjectIsStoredAsNoSubjectAndReopensEmpty) {
  FakeHost host;
  Composer c = typed("bob@example.org", "  ", "Hello");
  // Saving closes the composer and leaves host.editing naming the stored Drafts record.
  c.save_to_drafts(host);
  EXPECT_EQ(host.status(), "Draft saved to Drafts.");
  EXPECT_FALSE(c.is_open());
  ASSERT_TRUE(host.editing);
  const mail::MessageRecord& stored = host.stored.at(*host.editing);
  // A subject of only spaces is stored as the placeholder, yet reopens as an empty field and an
  // empty title.
  EXPECT_EQ(stored.subject, "(no subject)");
  EXPECT_EQ(stored.folder, mail::FolderRole::Drafts);
  EXPECT_TRUE(stored.read);
  // The stored date is the host's current minute, and From is the selected account's address.
  EXPECT_EQ(stored.date, host.minute);
  EXPECT_EQ(stored.from.email, "ada@example.org");
  ASSERT_EQ(stored.to.size(), 1u);
  EXPECT_EQ(stored.to[0].email, "bob@example.org");

  c.open_draft(stored);
  EXPECT_TRUE(c.is_open());
  EXPECT_EQ(c.field_text(ComposeField::Subject), "");
  EXPECT_EQ(c.title(), "");
  EXPECT_EQ(c.body_text(), "Hello");
  // Reopening puts focus in the body.
  EXPECT_EQ(c.focused(), ComposeField::Body);
}

TEST(Drafts, SavingAgainReplacesTheEditedDraft) {
  FakeHost host;
  Composer c = typed("bob@example.org", "One", "x");
  c.save_to_drafts(host);
  const mail::Uuid first = *host.editing;
  c.open_draft(host.stored.at(first));
  c.set_field_text(ComposeField::Subject, "Two");
  c.save_to_drafts(host);
  // After reopening, saving replaces the same record instead of adding a second one.
  EXPECT_EQ(*host.editing, first);
  ASSERT_EQ(host.stored.size(), 1u);
  EXPECT_EQ(host.stored.at(first).subject, "Two");
}

TEST(Drafts, AReopenedRichDraftKeepsItsTextButNotItsFormatting) {
  FakeHost host;
  Composer c = typed("bob@example.org", "Plan", "");
  c.focus(ComposeField::Body);
  c.rich().toggle_style(mail::Mark::Bold);
  c.rich().handle_text("Bold words");
  c.rich().set_block(mail::BlockKind::Heading, 1);
  c.save_to_drafts(host);
  const mail::MessageRecord& stored = host.stored.at(*host.editing);
  // Saving stores the formatting as HTML, but reopening restores only the text, so the snapshot's
  // HTML is one plain paragraph.
  EXPECT_EQ(stored.html, "<h1><b>Bold words</b></h1>");
  c.open_draft(stored);
  EXPECT_EQ(c.body_text(), "Bold words");
  EXPECT_EQ(c.draft_snapshot().html_body, "<p>Bold words</p>");
}

TEST(Drafts, TheReportedDraftIsBounded) {
  FakeHost host;
  // To holds control characters, the subject has 1200 characters, and the body has a tab, a CRLF
  // and a control character.
  Composer c = typed("bob@exa\x01mple.org\x7f", std::string(1200, 's'), "a\tb\r\nc\x02");
  c.save_to_drafts(host);
  const mail::DraftData d = reported(host);
  // Control characters are removed, the subject is cut to 998 characters, CRLF becomes LF, and the
  // tab is kept.
  EXPECT_EQ(d.to, "bob@example.org");
  EXPECT_EQ(d.subject, std::string(998, 's'));
  EXPECT_EQ(d.body, "a\tb\nc");
  EXPECT_FALSE(d.calendar_ics);
}

TEST(Drafts, ThePlainFormatHasNoHtmlAndRichToPlainToRichLosesFormatting) {
  Composer c = typed("", "", "");
  c.focus(ComposeField::Body);
  c.rich().toggle_style(mail::Mark::Bold);
  c.rich().handle_text("Hi ");
  c.rich().insert_link("https://example.org");
  c.rich().set_block(mail::BlockKind::Heading, 2);
  // Switching to plain text flattens the rich body: the link becomes its URL, and the draft
  // carries no HTML.
  c.toggle_format();
  EXPECT_EQ(c.format(), mail::ComposeFormat::PlainText);
  EXPECT_EQ(c.focused(), ComposeField::Body);
  EXPECT_EQ(c.draft_snapshot().body, "Hi https://example.org");
  EXPECT_FALSE(c.draft_snapshot().html_body);
  c.toggle_format();
  // Switching back gives one plain paragraph, with bold, link and heading gone.
  EXPECT_EQ(c.draft_snapshot().html_body, "<p>Hi https://example.org</p>");
  EXPECT_TRUE(c.rich().focused());
}

TEST(Drafts, PlainTextKeepsQuoteMarksAndBulletsAsTyped) {
  const std::string text = "> quoted\n\u2022 item\n1. first";
  Composer c = typed("", "", text, mail::ComposeFormat::PlainText);
  EXPECT_EQ(c.body_text(), text);
  c.toggle_format();  // to rich text: the quote mark becomes a quote
  EXPECT_EQ(c.rich().blocks()[0].kind, mail::BlockKind::Quote);
  c.toggle_format();
  // Back in plain text, the quote mark, the bullet and the numbered line read as typed.
  EXPECT_EQ(c.body_text(), text);
}

TEST(Drafts, ACalendarTextOfTheOpenedDraftIsKept) {
  FakeHost host;
  const std::string ics = "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nEND:VCALENDAR\r\n";
  Composer c;
  // Designated initializers open a draft straight from DraftData that carries an ICS text.
  c.open_draft(mail::DraftData{.to = "bob@example.org", .subject = "Invite", .calendar_ics = ics});
  EXPECT_EQ(c.draft_snapshot().calendar_ics, ics);
  // The kept calendar text goes into the send request and also into a saved draft.
  c.send_draft(host);
  ASSERT_EQ(host.sends.size(), 1u);
  EXPECT_EQ(host.sends[0].request.draft.calendar_ics, ics);
  c.save_to_drafts(host);
  EXPECT_EQ(reported(host).calendar_ics, ics);
  // A new composition does not carry it, and an unbounded one is never kept.
  c.compose_new();
  EXPECT_FALSE(c.draft_snapshot().calendar_ics);
  // A text that is only the opening BEGIN line is not kept.
  c.open_draft(mail::DraftData{.calendar_ics = "BEGIN:VCALENDAR\r\n"});
  EXPECT_FALSE(c.draft_snapshot().calendar_ics);
}

// Each case makes the host fail one or more checks, and the status names the earliest in the
// order: in flight, then account, then engine. No send is queued and the composer stays open.
TEST(Send, ChecksInOrder) {
  const struct {
    const char* name;
    void (*setup)(FakeHost&);
    std::string status;
  } cases[] = {
      {"in flight, no account, no engine",
       [](FakeHost& h) {
         h.in_flight = true;
         h.selected.reset();
         h.engine = false;
       },
       "Message is still sending\u2026"},
      {"no account, no engine",
       [](FakeHost& h) {
         h.selected.reset();
         h.engine = false;
       },
       "Add a sending account before sending this message"},
      {"blank address", [](FakeHost& h) { h.selected->settings.email = "  "; },
       "Add a sending account before sending this message"},
      {"no engine", [](FakeHost& h) { h.engine = false; },
       "Sending is unavailable in this offline preview; save a draft instead"},
  };
  for (const auto& c : cases) {
    FakeHost host;
    c.setup(host);
    Composer composer = typed("bob@example.org", "Hi", "Body");
    composer.send_draft(host);
    EXPECT_EQ(host.status(), c.status) << c.name;
    EXPECT_TRUE(host.sends.empty()) << c.name;
    EXPECT_TRUE(composer.is_open()) << c.name;
  }
}

TEST(Send, AnAssemblyFailureShowsAtOnce) {
  FakeHost host;
  Composer c = typed("bob@example.org", "Hi", "Body");
  // The content id names a blob never staged in the host's store, so adding succeeds and only
  // assembly at send fails.
  ASSERT_TRUE(c.add_attachment({.content_id = "mail-attachment:blake3:" + std::string(64, 'a'),
                                .filename = "gone.pdf",
                                .mime = "application/pdf",
                                .size = 3}));
  c.send_draft(host);
  // The assembly error appears at once with a "Send failed:" prefix, and no request reaches the
  // host.
  EXPECT_EQ(host.status(), "Send failed: attachment gone.pdf is not available on this device yet");
  EXPECT_TRUE(host.sends.empty());
}

TEST(Send, HandsTheDraftAndLocalCopyToTheHostAndRefusesASecondPress) {
  FakeHost host;
  // A known editing id lets the test check that the send names the draft it came from.
  host.editing = mail::Uuid::random_v4();
  Composer c = typed("Bob <bob@example.org>", "Hi", "Body");
  c.set_field_text(ComposeField::Bcc, "secret@example.org");
  c.send_draft(host);
  EXPECT_EQ(host.status(), "Sending\u2026");
  ASSERT_EQ(host.sends.size(), 1u);
  const FakeHost::Send& s = host.sends[0];
  EXPECT_EQ(s.request.account.email, "ada@example.org");
  // The request carries the selected account and the composer's current snapshot, Bcc included.
  EXPECT_EQ(s.request.draft, c.draft_snapshot());
  EXPECT_EQ(s.draft, host.editing);
  EXPECT_EQ(s.copy.folder, mail::FolderRole::Sent);
  EXPECT_TRUE(s.copy.read);
  // The Sent copy lists only the To recipients, and its id differs from the draft's.
  EXPECT_EQ(s.copy.to, (std::vector<mail::Address>{{"bob@example.org", "Bob"}}));
  EXPECT_EQ(s.copy.text, "Body");
  EXPECT_NE(s.copy.id, *host.editing);
  EXPECT_TRUE(c.is_open());  // the shell closes it on delivery
  // The copy in Sent names the Message-ID the engine is asked to send with.
  EXPECT_TRUE(s.request.message_id.ends_with("@example.org")) << s.request.message_id;
  // The copy and the request share one Message-ID in the sender's domain, and the copy's id comes
  // from account and Message-ID, as a fetched Sent message's id does.
  EXPECT_EQ(s.copy.message_id, s.request.message_id);
  EXPECT_EQ(s.copy.id, mail::account_message_id("ada@example.org", s.request.message_id));

  // While the first send is in flight, a second press changes only the status.
  c.send_draft(host);
  EXPECT_EQ(host.status(), "Message is still sending\u2026");
  EXPECT_EQ(host.sends.size(), 1u);
}

// The wire message is built from the request, as the engine builds it, and
// read back as a fetch of Sent would read it.
TEST(Send, AReplysCopyInSentIsTheMessageSentAndThreadsWithItsOriginal) {
  FakeHost host;
  Composer c;
  c.reply(original());
  c.rich().handle_text("Wednesday works for me.");
  c.send_draft(host);
  ASSERT_EQ(host.sends.size(), 1u);
  const FakeHost::Send& s = host.sends[0];
  EXPECT_EQ(s.request.draft.in_reply_to, "plan.2@example.org");
  // build_message and build_record run on the request as the engine and a fetch of Sent would.
  auto wire = mail::build_message(mail::sender_of(host.selected_account()), s.request.draft,
                                  s.request.message_id, host.store);
  ASSERT_TRUE(wire) << wire.error();
  auto fetched = mail::build_record(*wire, mail::FolderRole::Sent, true, false, std::nullopt, 0);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched->message_id, s.copy.message_id);
  // A later fetch of Sent for the account replaces the copy.
  EXPECT_EQ(mail::account_message_id("ada@example.org", *fetched->message_id), s.copy.id);
  EXPECT_EQ(fetched->in_reply_to, "plan.2@example.org");
  EXPECT_EQ(fetched->references,
            (std::vector<std::string>{"plan.1@example.org", "plan.2@example.org"}));
  EXPECT_EQ(s.copy.in_reply_to, fetched->in_reply_to);
  EXPECT_EQ(s.copy.references, fetched->references);

  // Mail's list: in Sent the reply is keyed by the message it answers; in
  // one folder the two are one conversation.
  mail::MailDocument doc;
  mail::MessageRecord answered = original();
  // The original is dated 60 before the host's minute, so it comes before the reply.
  answered.date = host.minute - 60;
  doc.upsert(answered);
  doc.upsert(s.copy);
  const auto sent = mail::conversations_in_folder(doc, mail::FolderRole::Sent);
  ASSERT_EQ(sent.size(), 1u);
  // In Sent, the conversation key is the Message-ID the reply answers, not the reply's own.
  EXPECT_EQ(sent[0].key, "plan.2@example.org");
  doc.update_folder(s.copy.id, mail::FolderRole::Inbox);
  const auto together = mail::conversations_in_folder(doc, mail::FolderRole::Inbox);
  ASSERT_EQ(together.size(), 1u);
  // Once in the same folder as its original, the reply joins its conversation, oldest first.
  EXPECT_EQ(together[0].message_ids, (std::vector<mail::Uuid>{answered.id, s.copy.id}));
}

TEST(Send, ARequestThatCannotBeQueuedChangesNothing) {
  FakeHost host;
  // When the host refuses the request, no status is set and the composer stays open.
  host.queue_ok = false;
  Composer c = typed("bob@example.org", "Hi", "Body");
  c.send_draft(host);
  EXPECT_TRUE(host.statuses.empty());
  EXPECT_TRUE(c.is_open());
}

TEST(Opening, ReplyReplyAllAndForwardPrefill) {
  mail::MessageRecord m;
  m.from = {"grace@example.org", "Grace"};
  m.to = {{"ada@example.org", std::nullopt}, {"bob@example.org", std::nullopt}};
  m.subject = "Plan";
  m.text = "Hello there";
  Composer c;
  c.compose_new();
  // A Bcc typed before replying is cleared, and the Cc/Bcc fields are hidden.
  c.set_field_text(ComposeField::Bcc, "old@example.org");
  c.reply(m);
  EXPECT_EQ(c.field_text(ComposeField::To), "Grace <grace@example.org>");
  EXPECT_EQ(c.field_text(ComposeField::Subject), "Re: Plan");
  EXPECT_EQ(c.field_text(ComposeField::Bcc), "");
  EXPECT_FALSE(c.cc_bcc_shown());
  EXPECT_EQ(c.title(), "Re: Plan");
  EXPECT_EQ(c.focused(), ComposeField::Body);
  // The reply body ends with an attribution line and the quoted text, held as a quote block in
  // rich text.
  EXPECT_TRUE(c.body_text().ends_with("wrote:\n> Hello there"));
  EXPECT_EQ(c.rich().blocks().back().kind, mail::BlockKind::Quote);

  // Reply all puts the other recipients in Cc, leaving out the given own address, and shows the
  // Cc/Bcc fields.
  c.reply_all(m, "ada@example.org");
  EXPECT_EQ(c.field_text(ComposeField::Cc), "bob@example.org");
  EXPECT_TRUE(c.cc_bcc_shown());

  c.forward(m);
  EXPECT_EQ(c.field_text(ComposeField::To), "");
  EXPECT_EQ(c.field_text(ComposeField::Subject), "Fwd: Plan");
  // A forward empties To and ends with the original's headers and text.
  EXPECT_TRUE(c.body_text().ends_with("Subject: Plan\n\nHello there"));
}

TEST(Opening, RepliesCarryTheThreadAndForwardsDoNot) {
  const std::vector<std::string> thread{"plan.1@example.org", "plan.2@example.org"};
  // In both formats In-Reply-To is the original's Message-ID, and References is the original's
  // references followed by that id.
  for (const auto format : {mail::ComposeFormat::Html, mail::ComposeFormat::PlainText}) {
    Composer c(format);
    c.reply(original());
    EXPECT_EQ(c.draft_snapshot().in_reply_to, "plan.2@example.org");
    EXPECT_EQ(c.draft_snapshot().references, thread);
    c.reply_all(original(), "ada@example.org");
    EXPECT_EQ(c.draft_snapshot().in_reply_to, "plan.2@example.org");
    EXPECT_EQ(c.draft_snapshot().references, thread);
    c.forward(original());
    EXPECT_FALSE(c.draft_snapshot().in_reply_to);
    EXPECT_TRUE(c.draft_snapshot().references.empty());
    // A new message after a reply starts no thread either.
    c.reply(original());
    c.compose_new();
    EXPECT_FALSE(c.draft_snapshot().in_reply_to);
    EXPECT_TRUE(c.draft_snapshot().references.empty());
  }
}

TEST(Opening, RepliesAndForwardsStartWithTheCaretAboveTheQuote) {
  for (const auto format : {mail::ComposeFormat::Html, mail::ComposeFormat::PlainText}) {
    for (const bool forward : {false, true}) {
      SCOPED_TRACE(std::string(format == mail::ComposeFormat::Html ? "rich " : "plain ") +
                   (forward ? "forward" : "reply"));
      Composer c(format);
      forward ? c.forward(original()) : c.reply(original());
      const std::string quoted = c.body_text();
      // The quoted body starts with two line breaks, and typed text lands before them, so the
      // caret starts at the very beginning.
      ASSERT_TRUE(quoted.starts_with("\n\n")) << quoted;
      zarn_ui::EventContext ctx;
      FakeHost host;
      EXPECT_EQ(c.handle_event(zarn_ui::TextEvent{"Wednesday works for me."}, ctx, host),
                zarn_ui::EventResult::Handled);
      EXPECT_EQ(c.body_text(), "Wednesday works for me." + quoted);
    }
  }
}

TEST(Opening, AReopenedReplyDraftKeepsItsThread) {
  FakeHost host;
  Composer c;
  c.reply(original());
  c.set_body_text("Wednesday works for me.");
  c.save_to_drafts(host);
  EXPECT_EQ(reported(host).in_reply_to, "plan.2@example.org");
  EXPECT_EQ(reported(host).references,
            (std::vector<std::string>{"plan.1@example.org", "plan.2@example.org"}));
  // The Drafts message is threaded too, and reopening it keeps the thread.
  const mail::MessageRecord& stored = host.stored.at(*host.editing);
  EXPECT_EQ(stored.in_reply_to, "plan.2@example.org");
  c.open_draft(stored);
  EXPECT_EQ(c.draft_snapshot().in_reply_to, "plan.2@example.org");
  EXPECT_EQ(c.draft_snapshot().references, reported(host).references);
  // Reopening from the reported DraftData keeps the references too.
  c.open_draft(reported(host));
  EXPECT_EQ(c.draft_snapshot().references, reported(host).references);
}

}  // namespace
