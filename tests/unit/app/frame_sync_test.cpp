// The shell's per-frame work against a channel-level fake engine.

#include <gtest/gtest.h>

#include "model/document/replicated.h"
#include "shell_harness.h"
#include "ui/panes/pane.h"
#include "ui/shell/mail_app.h"

using namespace shell_test;
using mail::EngineRequest;
using mail::EngineResult;
using mail::FolderRole;
using mail::RequestKind;

namespace {

// Runs the first frame and answers nothing: the start-up connect and refresh.
std::vector<EngineRequest> start(Harness& h) {
  // Only the first frame's requests are taken, and nothing answers them, so both stay in flight
  // until the caller sends results of its own.
  h.frame();
  return h.engine->take();
}

template <typename T>
const T& as(const EngineRequest& r) {
  // std::get throws std::bad_variant_access when the request holds another alternative, so a
  // request of an unexpected kind fails the test instead of being read as the wrong type.
  return std::get<T>(r.value);
}

}  // namespace

// The order is fixed: the connect is at index 0 and the Inbox refresh at index 1, and the other
// tests rely on this when they answer sent[1] as the refresh.
TEST(FrameSync, FirstFrameConnectsAndRefreshesTheInboxOfTheSelectedAccount) {
  Harness h;
  auto sent = start(h);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].kind(), RequestKind::Connect);
  EXPECT_EQ(as<EngineRequest::Connect>(sent[0]).account.email, "ada@example.org");
  ASSERT_EQ(sent[1].kind(), RequestKind::Refresh);
  EXPECT_EQ(as<EngineRequest::Refresh>(sent[1]).folder, FolderRole::Inbox);
  EXPECT_EQ(h.view().status, "Syncing…");
  EXPECT_TRUE(h.app->busy());
  EXPECT_EQ(h.app->in_flight().size(), 2u);
  // startup_done is already set after the first frame, and the second frame then sends nothing.
  EXPECT_TRUE(h.view().startup_done);
  h.frame();
  EXPECT_TRUE(h.engine->take().empty()) << "start-up runs once";
}

TEST(FrameSync, RefreshResultsMergeAndReportInTheStatusLine) {
  struct Case {
    std::size_t messages;
    std::string status;
  };
  // Zero messages gives the up-to-date text; any other count uses the same plural form, so one
  // message reads "Synced 1 messages".
  for (const Case& c :
       {Case{0, "Inbox up to date"}, Case{1, "Synced 1 messages"}, Case{3, "Synced 3 messages"}}) {
    Harness h;
    auto sent = start(h);
    // sent[1] is the refresh, and both the Refreshed and the Completed result carry its id, which
    // ties them to that request.
    const auto id = sent[1].id();
    EngineResult::Refreshed refreshed;
    refreshed.id = id;
    refreshed.email = "ada@example.org";
    refreshed.folder = FolderRole::Inbox;
    for (std::size_t i = 0; i < c.messages; ++i) {
      // The second argument grows with i, so with three messages m2@x is the newest and is the one
      // expected to be selected below.
      refreshed.messages.push_back(message("m" + std::to_string(i) + "@x", 100 + i));
    }
    h.engine->results.send(refreshed);
    h.engine->results.send(EngineResult::Completed{id, RequestKind::Refresh});
    h.frame();
    EXPECT_EQ(h.view().status, c.status);
    EXPECT_EQ(h.view().document.len(), c.messages);
    EXPECT_EQ(h.reported("ada@example.org"), "succeeded");
    if (c.messages > 0) {
      // The newest conversation is selected, and the server's state went into
      // the replicated document.
      EXPECT_EQ(h.view().selected, message("m" + std::to_string(c.messages - 1) + "@x", 0).id);
      EXPECT_TRUE(mail::is_present(h.replicated, h.view().selected->to_string()));
      EXPECT_EQ(mail::read_of(h.replicated, h.view().selected->to_string()), false);
    }
    // Only the refresh was completed; the connect at sent[0] got no result, so exactly one request
    // stays tracked.
    EXPECT_EQ(h.app->in_flight().size(), 1u) << "the connect is still in flight";
  }
}

TEST(FrameSync, FailuresShowTheOperationAndReportWhetherSignInIsNeeded) {
  // Whether the user must sign in follows what failed, not the words.
  using K = mail::ConnectionErrorKind;
  struct Case {
    std::string operation, message;
    K kind;
    std::string reported;
  };
  // An oauth failure needs sign-in even when unclassified, and so do LogInRefused and Credential.
  // The other kinds report failed, even when the message text mentions login or authentication.
  for (const Case& c : {
           Case{"oauth", "token endpoint said no", K::Unclassified, "needs_authentication"},
           Case{"connect", "authentication failed — check the username and password",
                K::LogInRefused, "needs_authentication"},
           Case{"fetch", "no password set for this account", K::Credential, "needs_authentication"},
           Case{"fetch", "connection timed out", K::TimedOut, "failed"},
           Case{"smtp", "failed to resolve smtp.exmaple.org: Host not found (authoritative)",
                K::HostLookup, "failed"},
           Case{"connect", "LOGIN failed: NO [UNAVAILABLE] Authentication backend down",
                K::ServerUnavailable, "failed"},
           Case{"flag", "UID STORE failed: NO bad login state", K::Unclassified, "failed"},
       }) {
    Harness h;
    auto sent = start(h);
    // A Failed result alone, with no Completed after it, is enough to change the status line and
    // the reported state.
    h.engine->results.send(
        EngineResult::Failed{RequestKind::Refresh, sent[1].id(), c.operation, c.message, c.kind});
    h.frame();
    EXPECT_EQ(h.view().status, c.operation + ": " + c.message);
    EXPECT_EQ(h.reported("ada@example.org"), c.reported) << c.operation;
  }
}

// stray carries a fresh id that no request used, and wrong_kind carries the connect's id but is a
// refresh result; neither may merge messages or replace the start-up status.
TEST(FrameSync, ResultsForUnknownRequestsOrOfTheWrongKindChangeNothing) {
  Harness h;
  auto sent = start(h);
  EngineResult::Refreshed stray;
  stray.id = mail::new_request_id();
  stray.messages.push_back(message("stray@x", 1));
  h.engine->results.send(stray);
  EngineResult::Refreshed wrong_kind;  // answers the connect's id
  wrong_kind.id = sent[0].id();
  wrong_kind.messages.push_back(message("wrong@x", 1));
  h.engine->results.send(wrong_kind);
  h.frame();
  EXPECT_EQ(h.view().document.len(), 0u);
  EXPECT_EQ(h.view().status, "Syncing…");
}

TEST(FrameSync, ARequestInFlightCostsNoFramesAndCompletedEndsIt) {
  Harness h;
  auto sent = start(h);
  // Waiting on the engine: its results wake the window, nothing polls.
  ASSERT_TRUE(h.app->busy());
  EXPECT_FALSE(h.app->needs_idle_sync());
  EXPECT_FALSE(h.app->needs_animation_frame());
  // A wake-up exactly one 16 ms frame away would mean polling, and the app must not ask for it.
  EXPECT_NE(h.app->next_wake_up(), h.ctx.now + std::chrono::milliseconds(16)) << "no polling";
  // Completing both start-up requests leaves the app idle.
  for (const auto& r : sent) h.engine->results.send(EngineResult::Completed{r.id(), r.kind()});
  h.frame();
  EXPECT_FALSE(h.app->busy());
  EXPECT_TRUE(h.app->in_flight().empty());
  // Only the status line's deadline is left to wake for.
  ASSERT_TRUE(h.app->next_wake_up());
  // The status line lives 3.5 s after its last change, so its deadline is more than 3 s from now.
  EXPECT_GT(*h.app->next_wake_up(), h.ctx.now + std::chrono::seconds(3));
  // A frame 3600 ms on passes that 3500 ms deadline, so the status is cleared and nothing is left
  // to wake for.
  h.frame(std::chrono::milliseconds(3600));
  EXPECT_FALSE(h.view().status);
  EXPECT_FALSE(h.app->next_wake_up());
  EXPECT_FALSE(h.app->needs_idle_sync());
  EXPECT_FALSE(h.app->needs_animation_frame());
}

TEST(FrameSync, AResultPostedFromAnotherThreadWakesTheWindow) {
  Harness h;
  auto sent = start(h);
  // Clears any wake recorded during start-up, so the check after the join sees only the worker's
  // send.
  h.waker->take();
  std::thread worker([&, id = sent[0].id()] {
    h.engine->results.send(EngineResult::Connected{id, "ada@example.org"});
  });
  worker.join();
  // The send itself wakes the window; the status changes only when the next frame reads the
  // result.
  EXPECT_TRUE(h.waker->take());
  h.frame();
  EXPECT_EQ(h.view().status, "Connected ada@example.org");
}

TEST(FrameSync, SentClosesTheComposerOnlyForThePendingSend) {
  Harness h;
  start(h);
  // A send that is no longer pending (the composer was discarded).
  EngineRequest::Send late;
  late.id = mail::new_request_id();
  // send_request sends without making this the pending send, so its Sent result must neither add a
  // message nor show the delivered status.
  ASSERT_TRUE(h.app->send_request(late));
  h.engine->results.send(EngineResult::Sent{512, late.id});
  h.frame();
  EXPECT_EQ(h.view().document.len(), 0u);
  EXPECT_NE(h.view().status, "Delivered (512 bytes)");

  // A send made from a stored draft removes that draft once delivered.
  auto draft = message("draft@x", 40, FolderRole::Drafts, true);
  h.edit()->document.upsert(draft);
  EngineRequest::Send send;
  send.account.email = "ada@example.org";
  send.id = mail::new_request_id();
  auto copy = message("sent@x", 50, FolderRole::Sent, true);
  // begin_send records the copy and the draft id as the pending send; on Sent, the copy enters the
  // Sent folder and the draft is removed.
  ASSERT_TRUE(h.app->begin_send(send, copy, draft.id));
  h.engine->results.send(EngineResult::Sent{2048, send.id});
  h.frame();
  EXPECT_EQ(h.view().status, "Delivered (2048 bytes)");
  ASSERT_NE(h.view().document.get(copy.id), nullptr);
  EXPECT_EQ(h.view().document.get(copy.id)->folder, FolderRole::Sent);
  EXPECT_EQ(h.view().document.get(draft.id), nullptr);
  EXPECT_FALSE(h.app->pending_send());

  EngineRequest::Send failing;
  failing.id = mail::new_request_id();
  // A failed pending send clears the pending state and does not add its copy to the document.
  ASSERT_TRUE(h.app->begin_send(failing, message("other@x", 51, FolderRole::Sent), std::nullopt));
  h.engine->results.send(
      EngineResult::Failed{RequestKind::Send, failing.id, "smtp", "535 authentication failed"});
  h.frame();
  EXPECT_FALSE(h.app->pending_send());
  EXPECT_EQ(h.view().document.get(message("other@x", 0).id), nullptr);
  EXPECT_EQ(h.view().status, "smtp: 535 authentication failed");
}

TEST(FrameSync, ASendWhoseCopyInSentWasNotSavedIsStillDeliveredAndSaysWhy) {
  Harness h;
  start(h);
  EngineRequest::Send send;
  send.account.email = "ada@example.org";
  send.id = mail::new_request_id();
  auto copy = message("sent@x", 50, FolderRole::Sent, true);
  ASSERT_TRUE(h.app->begin_send(send, copy, std::nullopt));
  // The third field of Sent holds why the copy was not saved. The status appends it after the
  // delivered text, and the copy stays in the local document anyway.
  h.engine->results.send(
      EngineResult::Sent{300, send.id, "connection refused — check the host and port"});
  h.frame();
  EXPECT_EQ(h.view().status,
            "Delivered (300 bytes); the copy in Sent could not be saved: connection refused — "
            "check the host and port");
  EXPECT_FALSE(h.app->pending_send());
  ASSERT_NE(h.view().document.get(copy.id), nullptr);
}

TEST(FrameSync, AutomaticRefreshRunsFiveMinutesAfterTheLastOneUnlessBusy) {
  Harness h;
  auto sent = start(h);
  for (const auto& r : sent) h.engine->results.send(EngineResult::Completed{r.id(), r.kind()});
  h.frame();  // idle now: the clock starts counting from this minute
  const std::int64_t t0 = h.minute;
  EXPECT_EQ(h.app->last_auto_refresh(), t0);

  // Four minutes on is still short of the five-minute interval, so no request goes out.
  h.minute = t0 + 4;
  h.frame();
  EXPECT_TRUE(h.engine->take().empty());

  // A request in flight holds the refresh back.
  ASSERT_TRUE(h.app->send_request(EngineRequest::Connect{{}, mail::new_request_id()}));
  h.engine->take();
  h.minute = t0 + 5;
  // At five minutes the refresh is due, but the connect in flight holds it back.
  h.frame();
  EXPECT_TRUE(h.engine->take().empty());

  // Every request still tracked is answered with Completed, so the next frame is idle and sends
  // the overdue refresh.
  for (const auto& [id, kind] : std::map(h.app->in_flight().begin(), h.app->in_flight().end())) {
    h.engine->results.send(EngineResult::Completed{id, kind});
  }
  h.frame();
  auto refreshed = h.engine->take();
  ASSERT_EQ(refreshed.size(), 1u);
  EXPECT_EQ(refreshed[0].kind(), RequestKind::Refresh);
  // The automatic refresh records the minute it ran, t0 + 5.
  EXPECT_EQ(h.app->last_auto_refresh(), t0 + 5);
  EXPECT_EQ(h.view().status, "Syncing…");
  EXPECT_EQ(h.reported("ada@example.org"), "started");
}

TEST(FrameSync, PreviewScenesNeverSendARequest) {
  // A scene app has no engine, so syncing and refresh_current have nowhere to send a request.
  auto app = mail::MailApp::create_for_scene("wide");
  EXPECT_FALSE(app->has_engine());
  persist::Document doc("scene");
  zarn_ui::SyncContext ctx;
  ctx.document = &doc;
  ctx.now = zarn_ui::Clock::now();
  for (int i = 0; i < 3; ++i) {
    app->sync(ctx);
    // Each step moves the clock six minutes, past the five-minute automatic refresh interval, yet
    // no Syncing status appears.
    ctx.now += std::chrono::minutes(6);
  }
  EXPECT_FALSE(app->refresh_current());
  EXPECT_FALSE(app->busy());
  EXPECT_TRUE(app->in_flight().empty());
  EXPECT_NE(app->view()->peek().status, "Syncing…");
}

TEST(FrameSync, AClosedEngineChannelSaysTheWorkerIsUnavailable) {
  Harness h;
  h.engine.reset();  // the worker's ends are gone
  // With the channel closed, the first frame reports the worker as unavailable and leaves nothing
  // tracked or busy.
  h.frame();
  EXPECT_EQ(h.view().status, "Mail worker is unavailable");
  EXPECT_TRUE(h.app->in_flight().empty());
  EXPECT_FALSE(h.app->busy());
}

TEST(FrameSync, ChangingTheSelectedAccountIsSavedAndRetriedUntilItIs) {
  Options o;
  o.accounts = {account("ada@example.org", "acct-1"), account("bob@example.org", "acct-2")};
  Harness h(o);
  h.frame();
  ASSERT_TRUE(mail::save_accounts(o.accounts, 0, h.dir()));
  // The store's folder cannot take the file: the save fails and says so.
  const fs::path store = h.dir() / "accounts.json";
  fs::remove(store);
  fs::create_directory(store);
  // Changing active from index 0 to 1 is the preference the next frame tries to save.
  h.edit()->accounts.active = 1;
  h.frame();
  ASSERT_TRUE(h.view().status);
  EXPECT_TRUE(
      h.view().status->starts_with("Selected account, but could not save that preference: "))
      << *h.view().status;
  // With the folder gone, the next frame retries the save without any further change and writes
  // acct-2 as active.
  fs::remove(store);
  h.frame();
  const mail::AccountList saved = mail::load_accounts(h.dir());
  ASSERT_EQ(saved.entries.size(), 2u);
  EXPECT_EQ(saved.active_account()->id, "acct-2");
}

TEST(FrameSync, LocalChangesOverrideTheServerAndTheStoredDraftShowsInDrafts) {
  Options o;
  o.messages = {message("a@x", 10)};
  Harness h(o);
  const std::string key = message("a@x", 0).id.to_string();
  h.frame();
  // The first frame records the server's state; a later local change wins.
  EXPECT_EQ(mail::read_of(h.replicated, key), false);
  // These local writes go straight into the replicated document, and the next frame applies them
  // over the server's values.
  mail::put_read(h.replicated, key, true);
  mail::put_folder(h.replicated, key, FolderRole::Archive);
  mail::DraftData draft;
  // The To text holds a display name and an address; only the address is expected in the parsed
  // recipient.
  draft.to = "Grace <grace@example.org>";
  draft.subject = "Plans";
  draft.body = "See you";
  mail::save_draft(h.replicated, draft);
  h.frame();
  const mail::MessageRecord* m = h.view().document.get(message("a@x", 0).id);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->read);
  EXPECT_EQ(m->folder, FolderRole::Archive);
  auto drafts = h.view().document.messages_in_folder(FolderRole::Drafts);
  ASSERT_EQ(drafts.size(), 1u);
  EXPECT_EQ(drafts[0]->subject, "Plans");
  ASSERT_EQ(drafts[0]->to.size(), 1u);
  EXPECT_EQ(drafts[0]->to[0].email, "grace@example.org");
  // Frames without changes leave the document alone.
  const auto revision = h.view().document.revision();
  h.frame();
  h.frame();
  EXPECT_EQ(h.view().document.revision(), revision);
}

TEST(FrameSync, TheRefreshButtonAFolderSwitchAndF5AreOneRefresh) {
  // Each way of asking: the request for the folder in view, the status line,
  // the account's reported status and the automatic refresh's clock.
  const std::vector<std::pair<std::string, std::function<void(Harness&)>>> ways{
      {"F5", [](Harness& h) { h.key(zarn_ui::Key::F5); }},
      {"button",
       [](Harness& h) {
         // Finds the list pane by cast, presses each Refresh region at its centre, and then runs
         // the queued intents through process_intents.
         auto* list = dynamic_cast<mail::Pane*>(h.app->shell().list());
         ASSERT_NE(list, nullptr);
         for (const mail::Region& r : list->current_regions()) {
           if (r.kind != mail::RegionKind::Refresh) continue;
           zarn_ui::EventContext ectx;
           list->handle_event(zarn_ui::PointerPress{r.rect.center(), zarn_ui::PointerButton::Left},
                              ectx);
         }
         h.app->process_intents();
       }},
      {"folder", [](Harness& h) {
         // Selecting the Inbox while it is already shown still queues the refresh intent.
         h.edit()->select_folder(FolderRole::Inbox);
         h.app->process_intents();
       }}};
  for (const auto& [name, ask] : ways) {
    SCOPED_TRACE(name);
    Harness h;
    auto sent = start(h);
    for (const auto& r : sent) h.engine->results.send(EngineResult::Completed{r.id(), r.kind()});
    h.frame();
    // Clearing the status first means the Syncing text checked below comes from the request and
    // not from start-up.
    h.edit()->status.reset();
    // Three minutes on is within the five-minute interval, so only the asked refresh can send, and
    // last_auto_refresh then moves to this minute.
    h.minute += 3;
    ask(h);
    const auto refreshed = h.engine->take();
    ASSERT_EQ(refreshed.size(), 1u);
    EXPECT_EQ(as<EngineRequest::Refresh>(refreshed[0]).folder, FolderRole::Inbox);
    EXPECT_EQ(h.view().status, "Syncing…");
    EXPECT_EQ(h.reported("ada@example.org"), "started");
    EXPECT_EQ(h.app->last_auto_refresh(), h.minute);
  }
}
