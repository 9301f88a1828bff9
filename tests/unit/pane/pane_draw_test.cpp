// Drawing of the three columns into a recording painter: the rows' count
// pill, the reader's HTML page loads, avatars, toolbars and hover help.

#include <gtest/gtest.h>

#include <thread>

#include "pane_window.h"
#include "zarn_ui/image_store.h"
#include "zarn_ui/web_view.h"

using namespace pane_test;
using mail::FolderRole;
using mail::PaneMode;
using mail::RegionKind;
using shell_test::message;

namespace {

// A standalone pane over a view of its own, drawn at a fixed size.
struct Standalone {
  // Creates a fresh shared view holding one account, then builds the layout and places the pane at
  // bounds (0,0)-(680,800) unless a case passes others. Later changes to the view reach the pane
  // only through draw().
  explicit Standalone(PaneMode mode, mail::PaneOptions options = {},
                      zarn_ui::Rect bounds = {0, 0, 680, 800})
      : view(std::make_shared<mail::ViewCell>()),
        pane(mode, view, zarn_ui::Theme::dark(), std::move(options)) {
    // With one account present, the default empty state is the account-present one; cases that
    // want no account clear this list.
    view->borrow()->accounts.entries = {shell_test::account("ada@example.org", "acct-1")};
    zarn_ui::LayoutContext lc{text, 1};
    pane.build_layout(lc);
    pane.apply_layout(bounds, lc);
  }
  // Each call replaces the painter, so the returned recording holds only this frame. Any reference
  // into an earlier recording dangles after the next draw.
  testing_support::RecordingPainter& draw() {
    painter = std::make_unique<testing_support::RecordingPainter>();
    zarn_ui::DrawContext ctx{*painter};
    pane.draw_with_presence(ctx);
    return *painter;
  }
  // view is declared before pane because the pane's initializer reads it.
  mail::SharedView view;
  testing_support::FakeText text;
  mail::Pane pane;
  std::unique_ptr<testing_support::RecordingPainter> painter;
};

// Counts only WebLoadUrl commands among everything the engine recorded; each bool adds 0 or 1.
std::size_t loads(const zarn_ui::TestWebEngine& engine) {
  std::size_t n = 0;
  for (const auto& c : engine.commands()) n += std::holds_alternative<zarn_ui::WebLoadUrl>(c);
  return n;
}

}  // namespace

// in_reply_to links the parent and the reply into one conversation of two, and the third message
// stands alone. Only the conversation gets a "2" pill, while "3" is the folder's total shown
// beside its name.
TEST(PaneList, OnlyConversationsOfTwoOrMoreShowTheirCount) {
  shell_test::Options o;
  o.engine = false;
  auto parent = message("p@x", 100);
  auto reply = message("r@x", 200);
  reply.in_reply_to = "<p@x>";
  o.messages = {parent, reply, message("single@x", 300)};
  Window w(o);
  EXPECT_EQ(w.drawn_count("2"), 1u) << "one pill for the conversation of two";
  EXPECT_EQ(w.drawn_count("1"), 0u) << "none for a single message";
  EXPECT_TRUE(w.drew("3")) << "the folder's count beside its name";
}

TEST(PaneList, EmptyStatesFollowTheMailboxAndTheQuery) {
  struct Case {
    bool account, messages;
    std::string query;
    FolderRole folder;
    const char* title;
  };
  // The expected title depends on the mailbox and the query. No account outranks everything else.
  // An account with no messages gives the ready inbox. A query with no hit says nothing matches.
  // The Junk folder, which the one inserted message is not in, says it is empty.
  for (const Case& c : {Case{false, false, "", FolderRole::Inbox, "Connect your email"},
                        Case{true, false, "", FolderRole::Inbox, "Your inbox is ready"},
                        Case{true, true, "zzz", FolderRole::Inbox, "No matching messages"},
                        Case{true, true, "", FolderRole::Junk, "No messages in this folder"}}) {
    // A fresh pane for each case, so no selection, query or layout carries over from an earlier
    // case.
    Standalone s(PaneMode::List);
    {
      // Changes go through a borrow scoped to this block, which ends before drawing.
      auto v = s.view->borrow();
      if (!c.account) v->accounts.entries.clear();
      if (c.messages) v->document.upsert(message("a@x", 10));
      v->query = c.query;
      v->folder = c.folder;
    }
    const auto& texts = s.draw().texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.title), texts.end()) << c.title;
  }
}

// A page is loaded each time the shown message changes. A, then B, then A again gives three loads,
// so returning to a message reloads it, while a draw with the same selection loads nothing.
TEST(PaneReader, ShowingABAndAgainALoadsThreePagesAndARedrawLoadsNone) {
  auto engine = std::make_shared<zarn_ui::TestWebEngine>();
  mail::PaneOptions options;
  // The factory hands the pane the shared test engine so its commands can be counted afterwards.
  options.web_engine = [engine] { return engine; };
  Standalone s(PaneMode::Reader, options);
  auto a = message("a@x", 10), b = message("b@x", 20);
  a.html = "<p>A</p>";
  b.html = "<p>B</p>";
  b.subject = "Other";
  {
    auto v = s.view->borrow();
    v->document.upsert(a);
    v->document.upsert(b);
  }
  auto show = [&](const mail::MessageRecord& m) {
    s.view->borrow()->selected = m.id;
    s.draw();
  };
  show(a);
  show(b);
  show(a);
  EXPECT_EQ(loads(*engine), 3u);
  s.draw();
  EXPECT_EQ(loads(*engine), 3u);
  // The test engine keeps the reader in its text presentation, so the chip announces the text
  // fallback and cannot be clicked.
  ASSERT_TRUE(s.pane.notice_chip());
  EXPECT_FALSE(s.pane.notice_chip()->clickable) << "the test engine keeps the text presentation";
  const auto& texts = s.painter->texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Safe text version · Rich HTML unavailable"),
            texts.end());
}

TEST(PaneReader, TheConversationShowsCountPreviewPillHeadersAndAttachments) {
  Standalone s(PaneMode::Reader);
  auto older = message("o@x", 10);
  older.subject = "Plans";
  // The leading blank line and the runs of spaces collapse, so the older message previews as
  // "first line".
  older.text = "\n  first   line  \nsecond";
  auto newest = message("n@x", 20);
  newest.subject = "Re: Plans";
  // A recipient with a name shows the name, one without shows the bare address, and a name
  // containing a comma stays whole in the header line.
  newest.to = {{"bob@example.org", "Bob"}, {"eve@example.org", std::nullopt}};
  newest.cc = {{"carol@example.org", "Doe, Carol"}};
  newest.text = "Hello\n\n> quoted";
  newest.attachments = {{"report.pdf", "application/pdf", {}, std::nullopt, 2048, false},
                        {"photo.png", "image/png", {1, 2}, std::nullopt, 2, true}};
  {
    auto v = s.view->borrow();
    v->document.upsert(older);
    v->document.upsert(newest);
    v->selected = newest.id;
    // Preview mode, with previewed equal to the selection, makes the reader say the message stays
    // unread.
    v->preview = true;
    v->previewed = newest.id;
  }
  const auto& texts = s.draw().texts();
  for (const char* t : {"Plans", "2 messages · Inbox", "Preview · remains unread", "first line",
                        "to Bob, eve@example.org \u00b7 cc Doe, Carol", "Hello", "> quoted",
                        "2 attachments", "report.pdf", "Reply", "Starred"}) {
    // Every listed text must be drawn except "Starred", which must not appear, since neither
    // message is starred.
    const bool want = std::string_view(t) != "Starred";
    EXPECT_EQ(std::find(texts.begin(), texts.end(), t) != texts.end(), want) << t;
  }
  // There is one region per attachment card, indexed in attachment order, and hovering a card
  // offers to save it.
  ASSERT_EQ(s.pane.attachment_regions().size(), 2u);
  EXPECT_EQ(s.pane.attachment_regions()[1].index, 1u);
  EXPECT_EQ(s.pane.hover_help(s.pane.attachment_regions()[0].rect.center()), "Save attachment");
}

TEST(PaneReader, ToolbarIsCompactWhenNarrowAndMovesRightBesideTheBackControl) {
  struct Case {
    float width;
    bool narrow, reader_shown;
    float first_left, first_width;
  };
  // At width 680 the reply button is 78 wide, and at 470 it is compacted to 38. In the narrow
  // layout with the reader shown, a back control takes the left, so the toolbar starts at 118
  // instead of 20. In every case there are five regions, 8 apart and 12 from the top.
  for (const Case& c : {Case{680, false, false, 20, 78}, Case{470, false, false, 20, 38},
                        Case{400, true, true, 118, 38}}) {
    Standalone s(PaneMode::Reader, {}, {0, 0, c.width, 800});
    {
      auto v = s.view->borrow();
      v->document.upsert(message("a@x", 10));
      v->selected = id("a@x");
      v->narrow = c.narrow;
      v->reader_shown = c.reader_shown;
    }
    s.draw();
    const auto& r = s.pane.regions();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].kind, RegionKind::Reply);
    EXPECT_EQ(r[0].rect.left, c.first_left);
    EXPECT_EQ(r[0].rect.width(), c.first_width);
    EXPECT_EQ(r[1].rect.left, r[0].rect.right + 8);
    EXPECT_EQ(r[0].rect.top, 12);
  }
}

// Three stages. With no image store, only initials are drawn. With a store whose decoder always
// fails, the pane requests the avatar URL. Once that request is marked Failed, the initials stay
// and no picture is drawn.
TEST(PaneAvatars, PicturesComeFromTheConfiguredServiceAndAFailureKeepsTheInitials) {
  mail::PaneOptions options;
  options.avatar_base = "https://127.0.0.1:1";  // nothing listens there
  Standalone s(PaneMode::List, options, {0, 0, 340, 800});
  auto m = message("a@x", 10);
  m.from = {"Grace.Hopper@Example.org", "grace hopper"};
  s.view->borrow()->document.upsert(m);
  auto has_initials = [&] {
    const auto& t = s.painter->texts();
    return std::find(t.begin(), t.end(), "GH") != t.end();
  };

  s.draw();
  EXPECT_TRUE(has_initials()) << "no image store: initials only";

  auto store = std::make_shared<zarn_ui::ImageStore>(
      [](std::span<const std::uint8_t>) -> std::expected<zarn_ui::Image, std::string> {
        return std::unexpected("no pictures here");
      },
      [] {});
  s.view->borrow()->images = store;
  s.draw();
  // The test builds the URL from the lowercased sender. The store only knows it if the pane
  // normalised the mixed-case From address the same way.
  const std::string url = mail::avatar_url("grace.hopper@example.org", "https://127.0.0.1:1");
  EXPECT_TRUE(url.starts_with("https://127.0.0.1:1/avatar/"));
  EXPECT_TRUE(url.ends_with("?s=96&d=404"));
  EXPECT_NE(store->status(url), zarn_ui::ImageStatus::Unknown) << "the pane asked for it";
  // The fetch completes off the drawing thread. Polling up to 500 times at 10 ms, about five
  // seconds, waits for the unreachable host to be marked Failed.
  for (int i = 0; i < 500 && store->status(url) != zarn_ui::ImageStatus::Failed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(store->status(url), zarn_ui::ImageStatus::Failed);
  s.draw();
  EXPECT_TRUE(has_initials());
  EXPECT_TRUE(s.painter->pictures.empty());
}

TEST(PaneHelp, RegionsAnswerWithTheirHelp) {
  // Searching for the starred message's id leaves exactly that row. The list therefore shows its
  // clear-search button, and the row's star offers Unstar.
  Standalone s(PaneMode::List, {}, {0, 0, 340, 800});
  auto starred = message("s@x", 20);
  starred.starred = true;
  {
    auto v = s.view->borrow();
    v->document.upsert(starred);
    v->query = "s@x";
  }
  s.draw();
  struct Case {
    RegionKind kind;
    const char* help;
  };
  for (const Case& c :
       {Case{RegionKind::Refresh, "Refresh (F5)"},
        Case{RegionKind::SearchField, "Search mail (/ or Cmd/Ctrl-F)"},
        Case{RegionKind::ClearSearch, "Clear search"},
        Case{RegionKind::SelectionToggle, "Select messages for bulk actions (X)"},
        Case{RegionKind::MessageRow, "Open message"}, Case{RegionKind::RowStar, "Unstar (S)"}}) {
    const auto& r = s.pane.regions();
    const auto it =
        std::find_if(r.begin(), r.end(), [&](const auto& x) { return x.kind == c.kind; });
    ASSERT_NE(it, r.end()) << c.help;
    // Inside this region and no later one.
    zarn_ui::Point p = c.kind == RegionKind::SearchField
                           ? zarn_ui::Point{it->rect.left + 4, it->rect.top + 4}
                           : zarn_ui::Point{it->rect.left + 2, it->rect.center().y};
    if (c.kind == RegionKind::RowStar) p = it->rect.center();
    EXPECT_EQ(s.pane.hover_help(p), c.help);
  }
}

TEST(PaneReader, ALinkShowsWhereItLeadsAndItsOpeningIsToldInTheStatusLine) {
  // The opener either succeeds or fails. In both runs the single URL must reach it, and only the
  // status line differs.
  for (const bool opener_works : {true, false}) {
    SCOPED_TRACE(opener_works);
    std::vector<std::string> opened;
    mail::PaneOptions options;
    options.open_link = [&](const std::string& url) -> std::expected<void, std::string> {
      opened.push_back(url);
      if (!opener_works) return std::unexpected("no URL opener is installed");
      return {};
    };
    Standalone s(PaneMode::Reader, options);  // the litehtml engine
    auto m = message("a@x", 10);
    m.html =
        "<body style=\"margin:0;padding:0\"><p style=\"margin:0\"><a "
        "href=\"https://example.org/plan\">the plan</a></p>";
    {
      auto v = s.view->borrow();
      v->document.upsert(m);
      v->selected = m.id;
    }
    s.draw();
    // Two draws come before the checks, and the HTML presentation and web_rect are required to
    // exist only after the second.
    s.draw();
    ASSERT_TRUE(s.pane.html_page().html_presentation());
    ASSERT_TRUE(s.pane.web_rect());
    // The page's own padding (16) puts the link just inside the body area.
    const zarn_ui::Point on_link{s.pane.web_rect()->left + 20, s.pane.web_rect()->top + 24};
    zarn_ui::EventContext ctx;
    // A move and a draw come before hover_help reads the link under the pointer.
    s.pane.handle_event(zarn_ui::PointerMove{on_link}, ctx);
    s.draw();
    EXPECT_EQ(s.pane.hover_help(on_link), "https://example.org/plan");
    // Press and release on the link hand its href to open_link. The result goes into the view's
    // status line, quoting the opener's error when it fails.
    s.pane.handle_event(zarn_ui::PointerPress{on_link}, ctx);
    s.pane.handle_event(zarn_ui::PointerRelease{on_link}, ctx);
    s.draw();
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/plan"});
    EXPECT_EQ(s.view->peek().status,
              opener_works
                  ? "Opening https://example.org/plan"
                  : "Couldn\u2019t open https://example.org/plan: no URL opener is installed");
  }
}

TEST(PaneReader, TheChipLoadsRemoteImagesForOneMessageOnly) {
  // The chip allows remote images for the message shown only. After switching to B, the page is
  // blocked again.
  Standalone s(PaneMode::Reader);  // the litehtml engine
  auto a = message("a@x", 10), b = message("b@x", 20);
  a.html = "<h1>A</h1><img src=\"https://127.0.0.1:1/a.png\">";
  b.html = "<p>B</p>";
  b.subject = "Other";
  {
    auto v = s.view->borrow();
    v->document.upsert(a);
    v->document.upsert(b);
    v->selected = a.id;
  }
  s.draw();
  s.draw();
  ASSERT_TRUE(s.pane.notice_chip());
  ASSERT_TRUE(s.pane.notice_chip()->clickable) << "the page was drawn as HTML";
  EXPECT_EQ(s.pane.notice_chip()->kind, mail::NoticeKind::RemoteBlocked);
  EXPECT_EQ(s.pane.hover_help(s.pane.notice_chip()->rect.center()), "Load or block remote images");

  zarn_ui::EventContext ctx;
  // A press alone, with no release, toggles the chip and reloads the page with remote images
  // allowed.
  s.pane.handle_event(zarn_ui::PointerPress{s.pane.notice_chip()->rect.center()}, ctx);
  s.draw();
  EXPECT_TRUE(s.pane.html_page().remote_images_allowed());
  ASSERT_TRUE(s.pane.html_page().loaded());
  EXPECT_FALSE(s.pane.html_page().loaded()->blocked);
  // The picture cannot arrive (nothing listens there): the chip never says
  // it was loaded.
  EXPECT_NE(s.pane.notice_chip()->kind, mail::NoticeKind::RemoteLoaded);
  // The chip does not go back to blocked either, because images are now allowed.
  EXPECT_NE(s.pane.notice_chip()->kind, mail::NoticeKind::RemoteBlocked);

  // Selecting another message resets the permission, and the newly loaded page is blocked.
  s.view->borrow()->selected = b.id;
  s.draw();
  EXPECT_FALSE(s.pane.html_page().remote_images_allowed());
  EXPECT_TRUE(s.pane.html_page().loaded()->blocked);
}
