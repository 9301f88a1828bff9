/*
 * Exercises grouping a mail document's messages into conversations and list rows. It covers
 * threading by reply ids, ordering by newest message, the virtual Starred folder, subject and
 * message-id normalisation, search that flattens the list, and the open conversation that groups
 * by subject. The fixture adds records through one helper so their ids are predictable. The last
 * test follows the document revision by revision and checks the incremental path against a fresh
 * walk.
 */
#include "model/conversations/list_model.h"

#include <gtest/gtest.h>

#include <functional>

#include "model/record/stable_id.h"

namespace mail {
namespace {

// Input for one message: its own and its parent's message ids (either may be absent), a date, a
// folder and a subject.
struct Msg {
  std::optional<std::string> mid;
  std::optional<std::string> parent;
  std::int64_t date;
  FolderRole folder = FolderRole::Inbox;
  std::string subject = "s";
};

class ListModel : public ::testing::Test {
 protected:
  // Derives the record id from the message id when there is one, so a test can rebuild it with
  // stable_message_id. Without one, each call gets a new random id. The sender is always the same.
  Uuid add(const Msg& m) {
    MessageRecord r;
    r.message_id = m.mid;
    r.in_reply_to = m.parent;
    r.id = m.mid ? stable_message_id(*m.mid) : Uuid::random_v4();
    r.date = m.date;
    r.folder = m.folder;
    r.subject = m.subject;
    r.from = {"sender@example.com", "Sender"};
    doc.upsert(r);
    return r.id;
  }
  MailDocument doc;
};

TEST_F(ListModel, RepliesWhoseParentIsInAnotherFolderGroupByTheParentId) {
  // The root sits in Sent, so the Inbox list holds only its replies.
  add({"<root@x>", std::nullopt, 1, FolderRole::Sent, "Plan"});
  const Uuid a = add({"a@x", "<root@x>", 5, FolderRole::Inbox, "Re: Plan"});
  // Brackets and surrounding spaces are stripped from the parent id. Both replies therefore share
  // the key of the root they point at, even though the root is not in the folder.
  const Uuid b = add({"b@x", " root@x ", 7, FolderRole::Inbox, "RE: Plan"});
  add({"c@x", std::nullopt, 6, FolderRole::Inbox, "Other"});
  const auto convs = conversations_in_folder(doc, FolderRole::Inbox);
  ASSERT_EQ(convs.size(), 2u);
  EXPECT_EQ(convs[0].key, "root@x");
  EXPECT_EQ(convs[0].message_ids, (std::vector<Uuid>{a, b}));
  // The subject comes out with its reply prefix stripped.
  EXPECT_EQ(convs[0].subject, "Plan");
  EXPECT_EQ(convs[1].key, "c@x");
  // One row per conversation, carrying its newest message and its count. b is newer at 7, and the
  // lone message comes second at 6.
  EXPECT_EQ(conversation_rows(convs),
            (std::vector<ListRow>{{b, 2}, {stable_message_id("c@x"), 1}}));
}

TEST_F(ListModel, ReplyChainsGroupUnderTheirRoot) {
  const Uuid r = add({"r@x", std::nullopt, 1});
  const Uuid a = add({"a@x", "r@x", 2});
  const Uuid b = add({"b@x", "a@x", 3});
  // The bracketed parent id is normalised, so the walk reaches the root in three steps. Members
  // are listed oldest first.
  const Uuid c = add({"c@x", "<b@x>", 4});
  const auto convs = conversations_in_folder(doc, FolderRole::Inbox);
  ASSERT_EQ(convs.size(), 1u);
  EXPECT_EQ(convs[0].key, "r@x");
  EXPECT_EQ(convs[0].message_ids, (std::vector<Uuid>{r, a, b, c}));
}

TEST_F(ListModel, ReplyCyclesEndTheWalk) {
  // Two messages name each other as parents. The walk ends on reaching an id it has already seen,
  // so each forms its own conversation, ordered newest first.
  add({"a@x", "b@x", 2});
  add({"b@x", "a@x", 1});
  const auto convs = conversations_in_folder(doc, FolderRole::Inbox);
  // a (newest) walks a → b → a: key "a@x"; b walks b → a → b: key "b@x".
  ASSERT_EQ(convs.size(), 2u);
  EXPECT_EQ(convs[0].key, "a@x");
  EXPECT_EQ(convs[1].key, "b@x");

  // A message replying to itself must also end its walk and yield exactly one conversation.
  MailDocument self;
  MessageRecord r;
  r.message_id = "me@x";
  r.in_reply_to = "me@x";
  r.id = stable_message_id("me@x");
  self.upsert(r);
  ASSERT_EQ(conversations_in_folder(self, FolderRole::Inbox).size(), 1u);
}

TEST_F(ListModel, MessagesWithoutIdsStandAloneUnderTheirUuid) {
  // With no message ids, each record's key is its UUID string, so two such records never merge.
  const Uuid lone = add({std::nullopt, std::nullopt, 3});
  add({std::nullopt, std::nullopt, 3});
  const auto convs = conversations_in_folder(doc, FolderRole::Inbox);
  ASSERT_EQ(convs.size(), 2u);
  // The expected key belongs to the first record added.
  EXPECT_EQ(convs[0].key, lone.to_string());  // equal dates keep document order
}

TEST_F(ListModel, GroupsSortByNewestMessageAndTiesByIdBytes) {
  const Uuid x = add({"x@x", std::nullopt, 10});
  const Uuid y1 = add({"y1@x", std::nullopt, 5});
  // y1's group takes its newest date, 20, and so sorts ahead of x at 10.
  const Uuid y2 = add({"y2@x", "y1@x", 20});
  const Uuid y3 = add({"y3@x", "y1@x", 20});
  const auto convs = conversations_in_folder(doc, FolderRole::Inbox);
  ASSERT_EQ(convs.size(), 2u);
  EXPECT_EQ(convs[0].key, "y1@x");
  // y2 and y3 share date 20, so their order comes from comparing the Uuid values.
  std::vector<Uuid> expected{y1, std::min(y2, y3), std::max(y2, y3)};
  EXPECT_EQ(convs[0].message_ids, expected);
  EXPECT_EQ(convs[1].message_ids, std::vector<Uuid>{x});
}

TEST_F(ListModel, StarredFolderIsVirtualAndExcludesTrash) {
  // The same record is upserted twice under new ids, both starred: once in Archive, once in Trash.
  MessageRecord r;
  r.id = stable_message_id("s@x");
  r.starred = true;
  r.folder = FolderRole::Archive;
  doc.upsert(r);
  r.id = stable_message_id("t@x");
  r.folder = FolderRole::Trash;
  doc.upsert(r);
  // Starred collects from every folder but Trash, so only the Archive copy shows.
  const auto rows = visible_rows(doc, "", FolderRole::Starred);
  EXPECT_EQ(rows, (std::vector<ListRow>{{stable_message_id("s@x"), 1}}));
}

// Stacked Re, Fwd and Fw prefixes with a colon are stripped in any letter case and spacing, and
// the rest is trimmed. A word without its colon, or a prefix outside that set such as Aw:, stays.
TEST(NormalizeSubject, StripsStackedPrefixes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Re: RE: fwd: FW: Budget", "Budget"},
      {"Re:Re:Budget", "Budget"},
      {"  Fwd:  Re:   Budget  ", "Budget"},
      {"Reply needed", "Reply needed"},
      {"Re:", ""},
      {"Re: Fw", "Fw"},
      {"Aw: Budget", "Aw: Budget"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_subject(c.in), c.out) << c.in;
}

// One outer pair of angle brackets is removed, along with the white space around and inside it. An
// id left empty gives nullopt.
TEST(NormalizeMessageId, BracketsAndSpaces) {
  EXPECT_EQ(normalize_message_id("<a@b>"), "a@b");
  EXPECT_EQ(normalize_message_id("  a@b  "), "a@b");
  EXPECT_EQ(normalize_message_id("< a@b >"), "a@b");
  EXPECT_EQ(normalize_message_id("<<a@b>>"), "<a@b>");
  EXPECT_EQ(normalize_message_id("<>"), std::nullopt);
  EXPECT_EQ(normalize_message_id("   "), std::nullopt);
}

class Search : public ListModel {
 protected:
  // Adds a record with a random id and the given subject, body, date, folder and sender. It sets
  // no message ids, so none of these records thread together.
  Uuid add_text(std::string subject, std::string text, std::int64_t date,
                FolderRole folder = FolderRole::Inbox, std::string name = "Sender",
                std::string email = "sender@example.com") {
    MessageRecord r;
    r.id = Uuid::random_v4();
    r.subject = std::move(subject);
    r.text = std::move(text);
    r.date = date;
    r.folder = folder;
    r.from = {std::move(email), std::move(name)};
    doc.upsert(r);
    return r.id;
  }
};

TEST_F(Search, MatchesFieldsCaseInsensitivelyAndSkipsTrash) {
  const Uuid subj = add_text("Quarterly BUDGET", "", 1);
  const Uuid body = add_text("x", "the budget is attached", 3);
  const Uuid name = add_text("x", "", 2, FolderRole::Archive, "Budget Office");
  const Uuid mail = add_text("x", "", 4, FolderRole::Sent, "", "budget@example.com");
  add_text("budget in the bin", "", 5, FolderRole::Trash);
  add_text("nothing", "", 6);
  // The query is trimmed and matched case-insensitively against subject, body, sender name and
  // sender address.
  const auto found = search_messages(doc, "  bUdGeT ", std::nullopt, 100, 100);
  std::vector<Uuid> ids;
  for (auto* r : found.messages) ids.push_back(r->id);
  // Hits come newest first: dates 4, 3, 2 and 1.
  EXPECT_EQ(ids, (std::vector<Uuid>{mail, body, name, subj}));
  // The five records outside Trash were scanned; the one in Trash was not counted.
  EXPECT_EQ(found.examined, 5u);
  EXPECT_FALSE(found.truncated);

  // Naming Trash as the folder searches it.
  const auto only_trash = search_messages(doc, "budget", FolderRole::Trash, 100, 100);
  EXPECT_EQ(only_trash.messages.size(), 1u);
}

TEST_F(Search, ListIsFlatWhileAQueryIsEntered) {
  add({"root@x", std::nullopt, 1, FolderRole::Inbox, "Budget"});
  add({"reply@x", "root@x", 2, FolderRole::Inbox, "Re: Budget"});
  EXPECT_EQ(visible_rows(doc, "", FolderRole::Inbox).size(), 1u);
  const auto rows = visible_rows(doc, "budget", FolderRole::Inbox);
  ASSERT_EQ(rows.size(), 2u);
  // With a query, the two messages of one thread are separate rows of count 1, newest first.
  EXPECT_EQ(rows[0].count, 1u);
  EXPECT_EQ(rows[0].message_id, stable_message_id("reply@x"));
  // A query of only white space counts as blank and gives the folder's conversations, of which
  // Sent has none.
  EXPECT_TRUE(visible_rows(doc, " \t ", FolderRole::Sent).empty());  // blank: folder rows
}

TEST_F(Search, HitsFoundElsewhereJoinTheDocumentsOwnNewestFirst) {
  const Uuid budget = add({"budget@x", std::nullopt, 5, FolderRole::Inbox, "Budget"});
  const Uuid plans = add({"plans@x", std::nullopt, 9, FolderRole::Archive, "Plans"});
  const Uuid old = add({"old@x", std::nullopt, 1, FolderRole::Inbox, "Quarterly"});
  const Uuid binned = add({"bin@x", std::nullopt, 7, FolderRole::Trash, "Budget draft"});
  const Uuid absent = stable_message_id("absent@x");
  // The document's own hit once, the others by date; Trash and unknown ids left out.
  const std::vector<Uuid> also = {old, budget, binned, absent, plans};
  // Ids found elsewhere are merged with the document's own hits. Only ids present in the document
  // and outside Trash are kept, each once, even ones that do not match or lie in another folder.
  const auto rows = visible_rows(doc, "budget", FolderRole::Inbox, also);
  // Rows are ordered by date: plans at 9, budget at 5, old at 1.
  EXPECT_EQ(rows, (std::vector<ListRow>{{plans, 1}, {budget, 1}, {old, 1}}));
  // Without a query the folder's conversations, whatever was found.
  EXPECT_EQ(visible_rows(doc, "", FolderRole::Inbox, also).size(), 2u);
}

TEST_F(Search, LimitsStopTheScanAndReportTruncation) {
  for (int i = 0; i < 10; ++i) add_text("hit " + std::to_string(i), "", i);
  // The fourth argument caps how many records are scanned, and the fifth caps how many hits are
  // kept. Reaching either cap sets truncated.
  auto r = search_messages(doc, "hit", std::nullopt, 4, 100);
  EXPECT_EQ(r.examined, 4u);
  EXPECT_TRUE(r.truncated);
  ASSERT_EQ(r.messages.size(), 4u);
  // Scanning starts from the record added last, so the 4 scanned records are hits 9 down to 6.
  EXPECT_EQ(r.messages[0]->subject, "hit 9");  // newest arrivals first

  r = search_messages(doc, "hit", std::nullopt, 100, 3);
  EXPECT_EQ(r.messages.size(), 3u);
  EXPECT_TRUE(r.truncated);

  r = search_messages(doc, "hit", std::nullopt, 10, 10);
  EXPECT_EQ(r.messages.size(), 10u);
  // Caps equal to the ten matches leave nothing unscanned, so the result is not truncated.
  EXPECT_FALSE(r.truncated);

  // A zero cap, or a blank query, yields nothing.
  EXPECT_TRUE(search_messages(doc, "hit", std::nullopt, 0, 10).messages.empty());
  EXPECT_TRUE(search_messages(doc, "hit", std::nullopt, 10, 0).messages.empty());
  EXPECT_TRUE(search_messages(doc, "   ", std::nullopt, 10, 10).messages.empty());
}

TEST_F(ListModel, OpenConversationGroupsBySubjectWithinTheFolder) {
  // The open conversation gathers messages in the selection's folder whose subjects match after
  // prefix stripping, oldest first. The Sent message is left out by folder, and the lowercase one
  // because case counts.
  const Uuid a = add({"a@x", std::nullopt, 5, FolderRole::Inbox, "Plan"});
  const Uuid b = add({"b@x", std::nullopt, 1, FolderRole::Inbox, "Re: Plan"});
  add({"c@x", std::nullopt, 3, FolderRole::Sent, "Re: Plan"});
  add({"d@x", std::nullopt, 2, FolderRole::Inbox, "plan"});  // case differs
  const auto open = open_conversation(doc, a);
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0]->id, b);
  EXPECT_EQ(open[1]->id, a);
  // No selection, or an unknown id, gives an empty list.
  EXPECT_TRUE(open_conversation(doc, std::nullopt).empty());
  EXPECT_TRUE(open_conversation(doc, Uuid::random_v4()).empty());
}

// Following the document change by change gives what a fresh walk gives,
// for every kind of change: a member leaving by folder or subject, a message
// joining, a removal, a member's date moving it, ties and the selection itself.
TEST_F(ListModel, OpenConversationFollowsChangesAsAFreshWalkFindsIt) {
  // c starts in Archive and d under another subject, so later steps can bring them in.
  const Uuid sel = add({"sel@x", std::nullopt, 5, FolderRole::Inbox, "Plan"});
  const Uuid a = add({"a@x", std::nullopt, 3, FolderRole::Inbox, "Re: Plan"});
  const Uuid b = add({"b@x", std::nullopt, 5, FolderRole::Inbox, "Plan"});  // ties with sel
  const Uuid c = add({"c@x", std::nullopt, 9, FolderRole::Archive, "Plan"});
  const Uuid d = add({"d@x", std::nullopt, 1, FolderRole::Inbox, "Other"});
  using Change = std::function<void()>;
  // Each change is applied in turn to the same document, so later changes see the effects of
  // earlier ones.
  const std::vector<std::pair<const char*, Change>> changes = {
      {"member to another folder", [&] { doc.update_folder(a, FolderRole::Archive); }},
      {"joins by folder", [&] { doc.update_folder(c, FolderRole::Inbox); }},
      {"joins by subject", [&] {
         MessageRecord r = *doc.get(d);
         r.subject = "Fwd: Plan";
         doc.upsert(r);
       }},
      {"read flag only", [&] { doc.update_read(b, true); }},
      {"date moves a member", [&] {
         MessageRecord r = *doc.get(b);
         r.date = 0;
         doc.upsert(r);
       }},
      {"new message", [&] { add({"e@x", std::nullopt, 5, FolderRole::Inbox, "RE: Plan"}); }},
      {"removed member", [&] { doc.remove(c); }},
      {"selection leaves", [&] { doc.update_folder(sel, FolderRole::Trash); }},
      {"selection back", [&] { doc.update_folder(sel, FolderRole::Inbox); }},
  };
  // Reduces a record list to ids so the results of both paths compare by value.
  auto ids = [](const std::vector<const MessageRecord*>& v) {
    std::vector<Uuid> out;
    for (const MessageRecord* m : v) out.push_back(m->id);
    return out;
  };
  std::vector<Uuid> before = ids(open_conversation(doc, sel));
  for (const auto& [what, change] : changes) {
    // The revision taken before the change lets changes_since report what changed after it. It
    // must be present for the incremental path to run.
    const std::uint64_t at = doc.revision();
    change();
    const auto changed = doc.changes_since(at);
    ASSERT_TRUE(changed) << what;
    // The previous result and the changes feed the incremental walk, whose answer must equal a
    // full recomputation. That answer then becomes the base for the next change.
    const auto followed = ids(open_conversation_after(doc, sel, before, *changed));
    EXPECT_EQ(followed, ids(open_conversation(doc, sel))) << what;
    before = followed;
  }
  // a left for Archive, and c came in and was then removed. d joined by subject as a forward, and
  // e arrived.
  EXPECT_EQ(before.size(), 4u);  // sel, b, d (now a forward) and e; a left, c removed
}

}  // namespace
}  // namespace mail
