// Which mail the desktop is told of, in what words, and the window's part:
// told only while it is in the background and the preference allows it, and
// a notice activated shows its message in its account.

#include "ui/shell/new_mail_notices.h"

#include <gtest/gtest.h>

#include <fstream>

#include "shell_harness.h"
#include "zarn_ui/desktop_notices.h"

namespace {

using mail::Arrival;
using mail::EngineResult;
using mail::FolderRole;
using mail::MessageRecord;
using shell_test::message;

// Returns a copy of the message with its sender replaced. With no name given, the sender's name is
// cleared, so the notice words fall back to the address.
MessageRecord from(MessageRecord m, std::string email, std::optional<std::string> name = {}) {
  m.from.email = std::move(email);
  m.from.name = std::move(name);
  return m;
}

// Builds an engine "stored" result for one account and folder. last_sync defaults to a nonzero
// time, which these tests treat as a completed Inbox sync; 0 stands for a first sync not yet
// finished.
EngineResult::Stored stored(std::string email, FolderRole folder,
                            std::vector<MessageRecord> messages,
                            std::int64_t last_sync = 1700000000) {
  EngineResult::Stored s{mail::new_request_id(), std::move(email), folder};
  s.messages = std::move(messages);
  s.last_sync = last_sync;
  return s;
}

// Keeps only the subjects, in the order take() returned them, so a comparison checks both which
// mail was told and its order.
std::vector<std::string> subjects(const std::vector<Arrival>& arrivals) {
  std::vector<std::string> out;
  for (const Arrival& a : arrivals) out.push_back(a.subject);
  return out;
}

}  // namespace

// Each case runs new_unread_inbox_mail on a one-message result. Only an unread Inbox message, not
// reported as shown, in an account synced before, yields exactly one arrival.
TEST(NewMailNotices, OnlyUnreadInboxMailTheWindowDoesNotShowIsNew) {
  const MessageRecord shown = message("<shown@x>", 10);
  // Stands in for the window's check of what it already lists: only the message "shown" counts.
  const auto is_shown = [&](const mail::Uuid& id) { return id == shown.id; };
  struct Case {
    const char* what;
    FolderRole result_folder;
    MessageRecord m;
    bool synced_before;
    bool told;
  } cases[] = {
      {"new unread Inbox mail", FolderRole::Inbox, message("<a@x>", 10), true, true},
      {"already read elsewhere", FolderRole::Inbox, message("<b@x>", 10, FolderRole::Inbox, true),
       true, false},
      {"already shown (moved here by Mail)", FolderRole::Inbox, shown, true, false},
      {"another folder", FolderRole::Archive, message("<c@x>", 10, FolderRole::Archive), true,
       false},
      {"the account's first sync", FolderRole::Inbox, message("<d@x>", 10), false, false},
  };
  for (const Case& c : cases) {
    auto found = mail::new_unread_inbox_mail(stored("ada@example.org", c.result_folder, {c.m}),
                                             c.synced_before, is_shown);
    EXPECT_EQ(found.size(), c.told ? 1u : 0u) << c.what;
  }
}

// ArrivalWatch tracks, per account, whether its Inbox had a completed sync. opened() records what
// a store held at start, consider() collects news from later results, and take() hands the
// collected arrivals over once.
TEST(NewMailNotices, TheFirstSyncOfAnAccountTellsOfNothingButLaterMailIsNews) {
  mail::ArrivalWatch watch;
  const auto nothing_shown = [](const mail::Uuid&) { return false; };
  // Ada's store had a whole sync of the Inbox before; Bob's never had one.
  watch.opened(stored("ada@example.org", FolderRole::Inbox, {message("<old@x>", 1)}));
  // Bob's Inbox result carries last_sync 0, so his account starts as never synced.
  watch.opened(stored("bob@example.org", FolderRole::Inbox, {}, 0));
  // Bob's Sent was synced: that says nothing of his Inbox.
  watch.opened(stored("bob@example.org", FolderRole::Sent, {}));

  // Ada's Inbox was synced before, so her new unread message is news.
  watch.consider(stored("ada@example.org", FolderRole::Inbox, {message("<a1@x>", 5)}),
                 nothing_shown);
  // Bob's first pass fills the Inbox (and completes its sync): not news.
  watch.consider(
      stored("bob@example.org", FolderRole::Inbox, {message("<b1@x>", 2), message("<b2@x>", 3)}),
      nothing_shown);
  // Only Ada's message is told: Bob's two messages came in the pass that completed his first sync.
  EXPECT_EQ(subjects(watch.take()), std::vector<std::string>{"Subject <a1@x>"});
  EXPECT_TRUE(watch.take().empty()) << "taken once";

  // A pass that did not finish the first sync leaves it unsynced.
  mail::ArrivalWatch partial;
  // Carol was never opened, and her first pass has last_sync 0, so nothing is news and the account
  // stays unsynced.
  partial.consider(stored("carol@example.org", FolderRole::Inbox, {message("<c1@x>", 2)}, 0),
                   nothing_shown);
  // This pass carries the default last_sync and so finishes the first sync; its own message is
  // still not news.
  partial.consider(stored("carol@example.org", FolderRole::Inbox, {message("<c2@x>", 3)}),
                   nothing_shown);
  EXPECT_TRUE(partial.take().empty());
  // Only after a completed sync is a later message told.
  partial.consider(stored("carol@example.org", FolderRole::Inbox, {message("<c3@x>", 4)}),
                   nothing_shown);
  EXPECT_EQ(subjects(partial.take()), std::vector<std::string>{"Subject <c3@x>"});

  // Later mail for Bob is news.
  watch.consider(stored("bob@example.org", FolderRole::Inbox, {message("<b3@x>", 4)}),
                 nothing_shown);
  // Bob's account became synced by his earlier pass, so this message is news.
  EXPECT_EQ(subjects(watch.take()), std::vector<std::string>{"Subject <b3@x>"});
}

// notice_for turns arrivals into a summary, a body and an activation target. Angle brackets and
// ampersands pass through unchanged while line breaks are dropped, senders are named newest first,
// and beyond three the rest are counted, e.g. five senders give "E, D, C and 2 others".
TEST(NewMailNotices, WordsOfTheNotice) {
  // Builds an Arrival in Ada's account from a harness message with the sender and subject
  // overridden. The message id comes from the subject, so each subject gives a distinct id.
  const auto arrival = [](std::string subject, std::string email, std::optional<std::string> name,
                          std::int64_t date) {
    MessageRecord m = from(message("<" + subject + "@x>", date), email, name);
    m.subject = subject;
    return Arrival{"ada@example.org", m.id, m.from, m.subject, m.date};
  };
  // In "one sender twice" both dates are 5 and index 1 is expected, so a tie in date goes to the
  // later arrival.
  struct Case {
    const char* what;
    std::vector<Arrival> arrivals;
    std::string summary, body;
    std::size_t newest;  // index into arrivals
  } cases[] = {
      {"one with a name",
       {arrival("Lunch?", "grace@example.org", "Grace Hopper", 5)},
       "Grace Hopper",
       "Lunch?",
       0},
      {"one without a name",
       {arrival("Lunch?", "grace@example.org", {}, 5)},
       "grace@example.org",
       "Lunch?",
       0},
      {"one without a subject",
       {arrival("  ", "grace@example.org", {}, 5)},
       "grace@example.org",
       "(no subject)",
       0},
      {"a subject that is not markup",
       {arrival("a <b> & c\r\nd", "g@example.org", "G", 5)},
       "G",
       "a <b> & cd",
       0},
      {"two, newest sender first",
       {arrival("One", "grace@example.org", "Grace", 5),
        arrival("Two", "alan@example.org", "Alan", 7)},
       "2 new messages",
       "Alan, Grace",
       1},
      {"one sender twice",
       {arrival("One", "grace@example.org", "Grace", 5),
        arrival("Two", "grace@example.org", "Grace", 5)},
       "2 new messages",
       "Grace",
       1},
      {"many senders",
       {arrival("1", "a@example.org", "A", 1), arrival("2", "b@example.org", "B", 2),
        arrival("3", "c@example.org", "C", 3), arrival("4", "d@example.org", "D", 4),
        arrival("5", "e@example.org", "E", 5)},
       "5 new messages",
       "E, D, C and 2 others",
       4},
      {"one more sender than named",
       {arrival("1", "a@example.org", "A", 1), arrival("2", "b@example.org", "B", 2),
        arrival("3", "c@example.org", "C", 3), arrival("4", "d@example.org", "D", 4)},
       "4 new messages",
       "D, C, B and 1 other",
       3},
  };
  // Every notice's target must parse back to Ada's account and to the id of the newest arrival,
  // e.g. index 4, date 5, in the many-senders case.
  for (const Case& c : cases) {
    auto notice = mail::notice_for(c.arrivals);
    ASSERT_TRUE(notice) << c.what;
    EXPECT_EQ(notice->summary, c.summary) << c.what;
    EXPECT_EQ(notice->body, c.body) << c.what;
    auto target = mail::parse_notice_target(notice->target);
    ASSERT_TRUE(target) << c.what;
    EXPECT_EQ(target->id, c.arrivals[c.newest].id) << c.what;
    EXPECT_EQ(target->email, "ada@example.org") << c.what;
  }
  // No arrivals means no notice at all, not an empty one.
  EXPECT_FALSE(mail::notice_for({}));
  const std::string long_subject(5000, 'x');
  // A 5000-character subject must give a body under 400 characters, so the subject is cut short.
  auto notice = mail::notice_for({arrival(long_subject, "g@example.org", "G", 1)});
  ASSERT_TRUE(notice);
  EXPECT_LT(notice->body.size(), 400u);
}

// notice_target and parse_notice_target round-trip an email and an id. An empty string, a kind
// other than "message", an id that is not a UUID and an empty email each parse to nothing.
TEST(NewMailNotices, TargetsThatNameNoMessageAreRefused) {
  const mail::Uuid id = mail::stable_message_id("<t@x>");
  auto back = mail::parse_notice_target(mail::notice_target("ada@example.org", id));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->email, "ada@example.org");
  EXPECT_EQ(back->id, id);
  for (const char* bad : {"", "message:", "message:not-a-uuid:ada@example.org",
                          "other:00000000-0000-4000-8000-000000000000:ada@example.org",
                          "message:00000000-0000-4000-8000-000000000000:"}) {
    EXPECT_FALSE(mail::parse_notice_target(bad)) << bad;
  }
}

namespace {

// Installs a shared RecordedNotices as the desktop notice sink before each test and removes it
// after. The app's notices land in notices->shown, and targets pushed to notices->activated are
// acted on at the next frame.
class WindowNotices : public ::testing::Test {
 protected:
  void SetUp() override { zarn_ui::install_desktop_notices(notices); }
  void TearDown() override { zarn_ui::install_desktop_notices(nullptr); }

  // Ada comes first and Bob second, so the view's active account index is 0 for Ada and 1 for Bob,
  // as the activation test relies on.
  static shell_test::Options two_accounts() {
    shell_test::Options o;
    o.accounts = {shell_test::account("ada@example.org", "acct-1"),
                  shell_test::account("bob@example.org", "acct-2")};
    return o;
  }

  // The accounts' Inboxes as a sync leaves them, before anything new.
  static void synced(shell_test::Harness& h) {
    // Empty Inbox results with the default nonzero last_sync mark both accounts synced, so later
    // unread Inbox mail counts as news once the frame takes them in.
    h.engine->results.send(stored("ada@example.org", FolderRole::Inbox, {}));
    h.engine->results.send(stored("bob@example.org", FolderRole::Inbox, {}));
    h.frame();
  }

  // Shared, so the fixture and the installed sink see the same recorded lists.
  std::shared_ptr<zarn_ui::RecordedNotices> notices = std::make_shared<zarn_ui::RecordedNotices>();
};

}  // namespace

TEST_F(WindowNotices, NewMailIsToldOnlyWhileTheWindowIsInTheBackground) {
  shell_test::Harness h(two_accounts());
  h.frame();
  synced(h);

  // While the window is active the arrival is not told, and it is not kept for later either, as
  // the next background frame shows.
  h.ctx.window_active = true;
  h.engine->results.send(stored("ada@example.org", FolderRole::Inbox,
                                {from(message("<seen@x>", 10), "grace@example.org", "Grace")}));
  h.frame();
  EXPECT_TRUE(notices->shown.empty());
  h.ctx.window_active = false;
  h.frame();
  EXPECT_TRUE(notices->shown.empty()) << "what came while in front is never told later";

  h.engine->results.send(stored("ada@example.org", FolderRole::Inbox,
                                {from(message("<one@x>", 11), "grace@example.org", "Grace")}));
  h.frame();
  // Grace has a name, so the summary is her name and the body the harness subject.
  ASSERT_EQ(notices->shown.size(), 1u);
  EXPECT_EQ(notices->shown[0].summary, "Grace");
  EXPECT_EQ(notices->shown[0].body, "Subject <one@x>");

  // Results that came together make one notice, across accounts.
  h.engine->results.send(stored("ada@example.org", FolderRole::Inbox,
                                {from(message("<two@x>", 12), "alan@example.org", "Alan")}));
  h.engine->results.send(stored("bob@example.org", FolderRole::Inbox,
                                {from(message("<three@x>", 13), "grace@example.org", "Grace")}));
  // Both results are read in the same frame, so their messages make one notice; Grace's, date 13,
  // is newest and named first.
  h.frame();
  ASSERT_EQ(notices->shown.size(), 2u);
  EXPECT_EQ(notices->shown[1].summary, "2 new messages");
  EXPECT_EQ(notices->shown[1].body, "Grace, Alan");

  // Mail the window already shows is not news when it comes back.
  h.engine->results.send(stored("ada@example.org", FolderRole::Inbox, {message("<one@x>", 11)}));
  // "<one@x>" is already listed by the window, so the repeated result is not news.
  h.frame();
  EXPECT_EQ(notices->shown.size(), 2u);
}

TEST_F(WindowNotices, ActivatingANoticeShowsItsMessageInItsAccount) {
  shell_test::Harness h(two_accounts());
  h.frame();
  synced(h);
  h.ctx.window_active = false;
  h.engine->results.send(stored("bob@example.org", FolderRole::Inbox,
                                {message("<old@x>", 10), message("<new@x>", 12)}));
  // Two unread messages make one notice, whose target is the newer "<new@x>", date 12.
  h.frame();
  ASSERT_EQ(notices->shown.size(), 1u);
  ASSERT_EQ(h.view().accounts.active, 0u);

  // Feeding the recorded target back as activated makes the next frame act on it.
  notices->activated.push_back(notices->shown[0].target);
  h.frame();
  EXPECT_EQ(h.view().accounts.active, 1u);
  EXPECT_EQ(h.view().folder, FolderRole::Inbox);
  EXPECT_EQ(h.view().selected, mail::stable_message_id("<new@x>"));
  const MessageRecord* m = h.view().document.get(mail::stable_message_id("<new@x>"));
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->read);

  // A target of an account that is gone changes nothing.
  notices->activated.push_back(mail::notice_target("gone@example.org", m->id));
  // An unknown account and an unparsable target are both ignored, so Bob's account stays active.
  notices->activated.push_back("nonsense");
  h.frame();
  EXPECT_EQ(h.view().accounts.active, 1u);
}

TEST_F(WindowNotices, ThePreferenceTurnsThemOff) {
  shell_test::Options o = two_accounts();
  o.local_state = R"({"new_mail_notices":false})";
  shell_test::Harness h(o);
  // The preference is read from mail-local.json at construction, before any frame runs.
  EXPECT_FALSE(h.app->new_mail_notices());
  h.frame();
  synced(h);
  h.ctx.window_active = false;
  h.engine->results.send(stored("ada@example.org", FolderRole::Inbox, {message("<one@x>", 11)}));
  h.frame();
  EXPECT_TRUE(notices->shown.empty());
  // The notice is withheld, but the message still enters the list.
  EXPECT_NE(h.view().document.get(mail::stable_message_id("<one@x>")), nullptr) << "still listed";
}
