// Saving drafts, reopening them, the format toggle and the send checks.
#include <gtest/gtest.h>

#include "composer/draft_records.h"
#include "fake_host.h"

namespace {

using composer_test::FakeHost;
using mail::ComposeField;
using mail::Composer;

mail::DraftData reported(const FakeHost& host) {
  EXPECT_FALSE(host.recorded.empty());
  return std::get<mail::MailAction::SaveDraft>(host.recorded.back().value).draft;
}

Composer typed(std::string to, std::string subject, std::string body,
               mail::ComposeFormat format = mail::ComposeFormat::Html) {
  Composer c(format);
  c.compose_new();
  c.set_field_text(ComposeField::To, to);
  c.set_field_text(ComposeField::Subject, subject);
  c.set_body_text(body);
  return c;
}

TEST(Drafts, ABlankSubjectIsStoredAsNoSubjectAndReopensEmpty) {
  FakeHost host;
  Composer c = typed("bob@example.org", "  ", "Hello");
  c.save_to_drafts(host);
  EXPECT_EQ(host.status(), "Draft saved to Drafts.");
  EXPECT_FALSE(c.is_open());
  ASSERT_TRUE(host.editing);
  const mail::MessageRecord& stored = host.stored.at(*host.editing);
  EXPECT_EQ(stored.subject, "(no subject)");
  EXPECT_EQ(stored.folder, mail::FolderRole::Drafts);
  EXPECT_TRUE(stored.read);
  EXPECT_EQ(stored.date, host.minute);
  EXPECT_EQ(stored.from.email, "ada@example.org");
  ASSERT_EQ(stored.to.size(), 1u);
  EXPECT_EQ(stored.to[0].email, "bob@example.org");

  c.open_draft(stored);
  EXPECT_TRUE(c.is_open());
  EXPECT_EQ(c.field_text(ComposeField::Subject), "");
  EXPECT_EQ(c.title(), "");
  EXPECT_EQ(c.body_text(), "Hello");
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
  EXPECT_EQ(stored.html, "<h1><b>Bold words</b></h1>");
  c.open_draft(stored);
  EXPECT_EQ(c.body_text(), "Bold words");
  EXPECT_EQ(c.draft_snapshot().html_body, "<p>Bold words</p>");
}

TEST(Drafts, TheReportedDraftIsBounded) {
  FakeHost host;
  Composer c = typed("bob@exa\x01mple.org\x7f", std::string(1200, 's'), "a\tb\r\nc\x02");
  c.save_to_drafts(host);
  const mail::DraftData d = reported(host);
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
  c.toggle_format();
  EXPECT_EQ(c.format(), mail::ComposeFormat::PlainText);
  EXPECT_EQ(c.focused(), ComposeField::Body);
  EXPECT_EQ(c.draft_snapshot().body, "Hi https://example.org");
  EXPECT_FALSE(c.draft_snapshot().html_body);
  c.toggle_format();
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
  EXPECT_EQ(c.body_text(), text);
}

TEST(Drafts, ACalendarTextOfTheOpenedDraftIsKept) {
  FakeHost host;
  const std::string ics = "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nEND:VCALENDAR\r\n";
  Composer c;
  c.open_draft(mail::DraftData{.to = "bob@example.org", .subject = "Invite", .calendar_ics = ics});
  EXPECT_EQ(c.draft_snapshot().calendar_ics, ics);
  c.send_draft(host);
  ASSERT_EQ(host.sends.size(), 1u);
  EXPECT_EQ(host.sends[0].request.draft.calendar_ics, ics);
  c.save_to_drafts(host);
  EXPECT_EQ(reported(host).calendar_ics, ics);
  // A new composition does not carry it, and an unbounded one is never kept.
  c.compose_new();
  EXPECT_FALSE(c.draft_snapshot().calendar_ics);
  c.open_draft(mail::DraftData{.calendar_ics = "BEGIN:VCALENDAR\r\n"});
  EXPECT_FALSE(c.draft_snapshot().calendar_ics);
}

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
  ASSERT_TRUE(c.add_attachment({.content_id = "mail-attachment:blake3:" + std::string(64, 'a'),
                                .filename = "gone.pdf",
                                .mime = "application/pdf",
                                .size = 3}));
  c.send_draft(host);
  EXPECT_EQ(host.status(), "Send failed: attachment gone.pdf is not available on this device yet");
  EXPECT_TRUE(host.sends.empty());
}

TEST(Send, HandsTheDraftAndLocalCopyToTheHostAndRefusesASecondPress) {
  FakeHost host;
  host.editing = mail::Uuid::random_v4();
  Composer c = typed("Bob <bob@example.org>", "Hi", "Body");
  c.set_field_text(ComposeField::Bcc, "secret@example.org");
  c.send_draft(host);
  EXPECT_EQ(host.status(), "Sending\u2026");
  ASSERT_EQ(host.sends.size(), 1u);
  const FakeHost::Send& s = host.sends[0];
  EXPECT_EQ(s.request.account.email, "ada@example.org");
  EXPECT_EQ(s.request.draft, c.draft_snapshot());
  EXPECT_EQ(s.draft, host.editing);
  EXPECT_EQ(s.copy.folder, mail::FolderRole::Sent);
  EXPECT_TRUE(s.copy.read);
  EXPECT_EQ(s.copy.to, (std::vector<mail::Address>{{"bob@example.org", "Bob"}}));
  EXPECT_EQ(s.copy.text, "Body");
  EXPECT_NE(s.copy.id, *host.editing);
  EXPECT_TRUE(c.is_open());  // the shell closes it on delivery

  c.send_draft(host);
  EXPECT_EQ(host.status(), "Message is still sending\u2026");
  EXPECT_EQ(host.sends.size(), 1u);
}

TEST(Send, ARequestThatCannotBeQueuedChangesNothing) {
  FakeHost host;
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
  c.set_field_text(ComposeField::Bcc, "old@example.org");
  c.reply(m);
  EXPECT_EQ(c.field_text(ComposeField::To), "Grace <grace@example.org>");
  EXPECT_EQ(c.field_text(ComposeField::Subject), "Re: Plan");
  EXPECT_EQ(c.field_text(ComposeField::Bcc), "");
  EXPECT_FALSE(c.cc_bcc_shown());
  EXPECT_EQ(c.title(), "Re: Plan");
  EXPECT_EQ(c.focused(), ComposeField::Body);
  EXPECT_TRUE(c.body_text().ends_with("wrote:\n> Hello there"));
  EXPECT_EQ(c.rich().blocks().back().kind, mail::BlockKind::Quote);

  c.reply_all(m, "ada@example.org");
  EXPECT_EQ(c.field_text(ComposeField::Cc), "bob@example.org");
  EXPECT_TRUE(c.cc_bcc_shown());

  c.forward(m);
  EXPECT_EQ(c.field_text(ComposeField::To), "");
  EXPECT_EQ(c.field_text(ComposeField::Subject), "Fwd: Plan");
  EXPECT_TRUE(c.body_text().ends_with("Subject: Plan\n\nHello there"));
}

}  // namespace
