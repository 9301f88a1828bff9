/*
 * Checks that ConversationIndex, which follows a MailDocument's changes for one folder role, ends
 * up with the same conversations and rows as grouping that folder afresh with
 * conversations_in_folder and conversation_rows. Records come from one helper that gives each a
 * new random id along with a Message-ID, a parent and a date. Each test changes the document and
 * compares after every follow: by hand-picked steps, by seeded random changes one at a time or in
 * bursts, or by a long stream of mail arriving and leaving. The last tests cover copying an index,
 * refusing another or renewed document, and a burst too large to follow.
 */
#include "model/conversations/conversation_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>

#include "model/record/stable_id.h"

namespace mail {

// Readable failures: a conversation as its key, subject and members.
void PrintTo(const Conversation& c, std::ostream* os) {
  *os << c.key << " \"" << c.subject << "\" [";
  // Only the first 8 characters of each member's UUID string are printed, which keeps failure
  // output short.
  for (const Uuid& id : c.message_ids) *os << ' ' << id.to_string().substr(0, 8);
  *os << " ]";
}
void PrintTo(const ListRow& r, std::ostream* os) {
  *os << r.message_id.to_string().substr(0, 8) << " x" << r.count;
}

namespace {

// Each record gets a new random v4 id, so two calls with the same Message-ID still make two
// distinct records; the sender is fixed for every record.
MessageRecord message(std::optional<std::string> mid, std::optional<std::string> parent,
                      std::int64_t date, std::string subject = "s",
                      FolderRole folder = FolderRole::Inbox) {
  MessageRecord r;
  r.message_id = std::move(mid);
  r.in_reply_to = std::move(parent);
  r.id = Uuid::random_v4();
  r.date = date;
  r.folder = folder;
  r.subject = std::move(subject);
  r.from = {"sender@example.com", "Sender"};
  return r;
}

// The index after following the document is what grouping it afresh gives.
void expect_same(ConversationIndex& index, const MailDocument& doc, const std::string& step) {
  // ASSERT ends this helper if follow fails, because the comparisons below assume the index has
  // taken in every change.
  ASSERT_TRUE(index.follow(doc)) << step;
  // The reference is grouped from scratch for the index's own role, so both the conversation list
  // and the flattened rows are checked against a full regroup.
  const auto full = conversations_in_folder(doc, index.role());
  EXPECT_EQ(index.conversations(doc), full) << step;
  EXPECT_EQ(index.rows(), conversation_rows(full)) << step;
}

// The name labels failures; the change gets the document and the ids added so far, so later steps
// can name earlier messages by position.
struct Step {
  std::string name;
  std::function<void(MailDocument&, std::vector<Uuid>&)> change;
};

TEST(ConversationIndex, FollowsEachKindOfChangeAsAFullGroupingWouldGroup) {
  MailDocument doc;
  std::vector<Uuid> ids;
  auto add = [](MailDocument& d, std::vector<Uuid>& v, MessageRecord r) {
    v.push_back(r.id);
    d.upsert(std::move(r));
  };
  // The trailing numbers give each record's position in ids, which later steps use as v[0], v[1]
  // and v[2].
  add(doc, ids, message("<root@x>", std::nullopt, 10, "Plan"));     // 0
  add(doc, ids, message("<other@x>", std::nullopt, 20, "Other"));   // 1
  add(doc, ids, message(std::nullopt, std::nullopt, 15, "No id"));  // 2
  ConversationIndex index(doc, FolderRole::Inbox);
  expect_same(index, doc, "built");

  const std::vector<Step> steps = {
      {"a new message arrives",
       [&](MailDocument& d, std::vector<Uuid>& v) {
         add(d, v, message("<new@x>", {}, 30, "New"));
       }},
      {"a reply joins a thread and moves it to the top",
       [&](MailDocument& d, std::vector<Uuid>& v) {
         add(d, v, message("<r1@x>", "<root@x>", 40, "Re: Plan"));
       }},
      {"a reply to a reply joins the same thread",
       [&](MailDocument& d, std::vector<Uuid>& v) {
         // The parent is written without angle brackets; the step requires only that the index
         // treats it the way a full grouping does.
         add(d, v, message("<r2@x>", "r1@x", 41, "Re: Plan"));
       }},
      {"a reply whose parent is not here keys by the parent",
       [&](MailDocument& d, std::vector<Uuid>& v) {
         // The parent <later@x> is not in the document yet; it arrives in the next step with an
         // older date, 5.
         add(d, v, message("<orphan@x>", "<later@x>", 25, "Re: Later"));
       }},
      {"the parent arrives and takes the orphan in",
       [&](MailDocument& d, std::vector<Uuid>& v) {
         add(d, v, message("<later@x>", std::nullopt, 5, "Later"));
       }},
      {"a message is read",
       [&](MailDocument& d, std::vector<Uuid>& v) { d.update_read(v[0], true); }},
      {"a message is starred",
       [&](MailDocument& d, std::vector<Uuid>& v) { d.toggle_starred(v[1]); }},
      {"the thread's root goes: its replies key by its id",
       [&](MailDocument& d, std::vector<Uuid>& v) { d.remove(v[0]); }},
      {"a message moves out of the folder",
       [&](MailDocument& d, std::vector<Uuid>& v) { d.update_folder(v[4], FolderRole::Archive); }},
      {"and back in",
       [&](MailDocument& d, std::vector<Uuid>& v) { d.update_folder(v[4], FolderRole::Inbox); }},
      {"a second message with a Message-ID already here, older",
       [&](MailDocument& d, std::vector<Uuid>& v) {
         // A second record takes <r1@x> with the oldest date, so two records hold one Message-ID
         // and replies naming it must land where a full grouping puts them.
         add(d, v, message("<r1@x>", std::nullopt, 1, "Copy"));
       }},
      {"equal dates order by arrival",
       [&](MailDocument& d, std::vector<Uuid>& v) {
         // Both records are dated 50, so their order comes only from the order in which they
         // arrived.
         add(d, v, message("<t1@x>", std::nullopt, 50, "T1"));
         add(d, v, message("<t2@x>", std::nullopt, 50, "T2"));
       }},
      {"a record is replaced with a new date and parent",
       [&](MailDocument& d, std::vector<Uuid>& v) {
         // get points into the document, so the record is copied, changed and upserted under the
         // same id, replacing it: <other@x> is now dated 60 and replies to <t1@x>.
         MessageRecord r = *d.get(v[1]);
         r.date = 60;
         r.in_reply_to = "<t1@x>";
         d.upsert(std::move(r));
       }},
      {"a reply cycle",
       [&](MailDocument& d, std::vector<Uuid>& v) {
         // c1 and c2 name each other as parents, forming a loop, and c3 hangs off it; the index
         // must regroup this just as the full grouping does.
         add(d, v, message("<c1@x>", "<c2@x>", 70, "Cycle"));
         add(d, v, message("<c2@x>", "<c1@x>", 71, "Cycle"));
         add(d, v, message("<c3@x>", "<c2@x>", 72, "Cycle"));
       }},
      {"the cycle is broken", [&](MailDocument& d, std::vector<Uuid>& v) { d.remove(v.back()); }},
      {"a message without a Message-ID goes",
       [&](MailDocument& d, std::vector<Uuid>& v) { d.remove(v[2]); }},
      {"Message-IDs far longer than any real one, and a reply to each",
       [&](MailDocument& d, std::vector<Uuid>& v) {
         for (char c : {'a', 'b'}) {
           // Two 40000-character Message-IDs, one of a's and one of b's, each with a short reply
           // pointing to it.
           const std::string long_id = "<" + std::string(40000, c) + "@x>";
           add(d, v, message(long_id, std::nullopt, 80, "Long"));
           add(d, v, message("<short-" + std::string(1, c) + "@x>", long_id, 81, "Re: Long"));
         }
       }},
  };
  // Each step is checked right after its change, so a failure names the first step where the index
  // and the full grouping part.
  for (const Step& step : steps) {
    step.change(doc, ids);
    expect_same(index, doc, step.name);
  }
}

// In the Starred role, membership follows the starred flag and the folder: only b is starred at
// first, then a is starred too, then b moves to Trash.
TEST(ConversationIndex, FollowsStarringInTheStarredFolder) {
  MailDocument doc;
  MessageRecord a = message("<a@x>", std::nullopt, 1);
  MessageRecord b = message("<b@x>", "<a@x>", 2);
  b.starred = true;
  const Uuid ida = a.id, idb = b.id;
  doc.upsert(a);
  doc.upsert(b);
  ConversationIndex index(doc, FolderRole::Starred);
  expect_same(index, doc, "built");
  doc.toggle_starred(ida);
  expect_same(index, doc, "the parent is starred too");
  doc.update_folder(idb, FolderRole::Trash);
  expect_same(index, doc, "the reply goes to Trash");
}

// The fixed seed makes the run repeatable; with Message-IDs and parents drawn from only 30 names,
// shared ids, shared parents and cycles come up often.
TEST(ConversationIndex, AgreesWithAFullGroupingOverManyRandomChanges) {
  std::mt19937 rng(27);
  MailDocument doc;
  std::vector<Uuid> ids;
  // Gives a uniform value from 0 to n-1; ids never shrinks, because removed records keep their
  // place, so it is never empty here.
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  auto mid = [&](std::size_t i) { return "<m" + std::to_string(i) + "@x>"; };
  for (int i = 0; i < 40; ++i) {
    auto r = message(mid(pick(30)), pick(2) ? std::optional(mid(pick(30))) : std::nullopt,
                     static_cast<std::int64_t>(pick(20)));
    ids.push_back(r.id);
    doc.upsert(std::move(r));
  }
  ConversationIndex index(doc, FolderRole::Inbox);
  for (int step = 0; step < 400; ++step) {
    switch (pick(5)) {
      case 0: {
        auto r = message(pick(5) ? std::optional(mid(pick(30))) : std::nullopt,
                         pick(2) ? std::optional(mid(pick(30))) : std::nullopt,
                         static_cast<std::int64_t>(pick(20)));
        ids.push_back(r.id);
        doc.upsert(std::move(r));
        break;
      }
      case 1:
        // The id stays in ids, so later steps may pick a record that is gone; the default case
        // checks get for that.
        doc.remove(ids[pick(ids.size())]);
        break;
      case 2:
        doc.update_folder(ids[pick(ids.size())], pick(2) ? FolderRole::Inbox : FolderRole::Archive);
        break;
      case 3:
        doc.update_read(ids[pick(ids.size())], pick(2) != 0);
        break;
      default:
        // Rewrites the date and the parent of an existing record under its own id.
        if (const MessageRecord* r = doc.get(ids[pick(ids.size())])) {
          MessageRecord changed = *r;
          changed.date = static_cast<std::int64_t>(pick(20));
          changed.in_reply_to = mid(pick(30));
          doc.upsert(std::move(changed));
        }
    }
    expect_same(index, doc, "step " + std::to_string(step));
    // Stopping at the first failing step keeps the later steps from repeating the same mismatch.
    if (HasFailure()) return;
  }
}

// Random changes in bursts between follows, over folders shaped to reach
// each way the index regroups: a few Message-IDs held by many messages,
// removed messages coming back under the same id, bursts that touch more
// conversations than are moved one at a time, messages moving between
// conversations whose places tie until both are placed again.
TEST(ConversationIndex, AgreesWithAFullGroupingOverBurstsOfChanges) {
  struct Shape {
    std::string name;
    unsigned seed;
    std::size_t messages;     // at the start
    std::size_t message_ids;  // distinct Message-IDs to draw from
    std::size_t dates;        // distinct dates to draw from
    std::size_t burst;        // changes between two follows
    int steps;
  };
  // For example, "many holders of few Message-IDs" draws 60 messages' ids from only 4 names, while
  // "bursts near the size of the folder" makes 70 changes between follows on 80 messages.
  const std::vector<Shape> shapes = {
      {"one change at a time", 1, 60, 40, 30, 1, 300},
      {"many holders of few Message-IDs", 2, 60, 4, 10, 3, 200},
      {"equal dates everywhere", 3, 50, 30, 2, 2, 200},
      {"bursts that touch many conversations", 4, 400, 300, 100, 150, 30},
      {"bursts near the size of the folder", 5, 80, 60, 20, 70, 40},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::mt19937 rng(shape.seed);
    auto pick = [&](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    auto mid = [&](std::size_t i) { return "<m" + std::to_string(i) + "@x>"; };
    // About five in six messages get a Message-ID and about two in three a parent (pick(6) and
    // pick(3) are nonzero), both drawn from the shape's pool.
    auto random_message = [&] {
      return message(pick(6) ? std::optional(mid(pick(shape.message_ids))) : std::nullopt,
                     pick(3) ? std::optional(mid(pick(shape.message_ids))) : std::nullopt,
                     static_cast<std::int64_t>(pick(shape.dates)));
    };
    MailDocument doc;
    std::vector<Uuid> ids;
    // Removed records are kept whole, so case 2 can put one back with the same id and fields.
    std::vector<MessageRecord> removed;
    for (std::size_t i = 0; i < shape.messages; ++i) {
      auto r = random_message();
      ids.push_back(r.id);
      doc.upsert(std::move(r));
    }
    ConversationIndex index(doc, FolderRole::Inbox);
    expect_same(index, doc, "built");
    for (int step = 0; step < shape.steps && !HasFailure(); ++step) {
      for (std::size_t n = 0; n < shape.burst; ++n) {
        // The id is drawn before the change is chosen and may name a record that is already
        // removed; the cases that read it check get first.
        const Uuid& some = ids[pick(ids.size())];
        switch (pick(7)) {
          case 0: {
            auto r = random_message();
            ids.push_back(r.id);
            doc.upsert(std::move(r));
            break;
          }
          case 1:
            if (const MessageRecord* r = doc.get(some)) {
              removed.push_back(*r);
              doc.remove(some);
            }
            break;
          case 2:  // back under the id it had
            if (!removed.empty()) {
              const std::size_t i = pick(removed.size());
              // The restored record is erased from removed, so it cannot come back twice while it
              // is still present.
              doc.upsert(removed[i]);
              removed.erase(removed.begin() + static_cast<std::ptrdiff_t>(i));
            }
            break;
          case 3:
            doc.update_folder(some, pick(2) ? FolderRole::Inbox : FolderRole::Archive);
            break;
          case 4:
            doc.update_read(some, pick(2) != 0);
            break;
          case 5:  // another Message-ID under the same id
            if (const MessageRecord* r = doc.get(some)) {
              MessageRecord changed = *r;
              changed.message_id =
                  pick(4) ? std::optional(mid(pick(shape.message_ids))) : std::nullopt;
              doc.upsert(std::move(changed));
            }
            break;
          default:
            if (const MessageRecord* r = doc.get(some)) {
              MessageRecord changed = *r;
              changed.date = static_cast<std::int64_t>(pick(shape.dates));
              changed.in_reply_to = mid(pick(shape.message_ids));
              doc.upsert(std::move(changed));
            }
        }
      }
      // Comparing once per burst makes the index take in several changes per follow, up to 150 in
      // one shape.
      expect_same(index, doc, "step " + std::to_string(step));
    }
  }
}

// Long use: mail comes and goes, each with a Message-ID never seen before,
// while a few threads stay and keep getting replies; names of the mail
// that went are let go now and then, and what stays must group the same.
TEST(ConversationIndex, KeepsGroupingAsMailComesAndGoesForLong) {
  MailDocument doc;
  std::vector<Uuid> staying;
  // Five thread roots, dated 0 to 4, stay for the whole run and keep getting replies.
  for (int t = 0; t < 5; ++t) {
    auto root = message("<thread" + std::to_string(t) + "@x>", std::nullopt, t, "Thread");
    staying.push_back(root.id);
    doc.upsert(std::move(root));
  }
  // One that waits for a parent that never comes, one without a Message-ID.
  doc.upsert(message("<waiting@x>", "<never@x>", 3, "Waiting"));
  doc.upsert(message(std::nullopt, std::nullopt, 4, "No id"));
  ConversationIndex index(doc, FolderRole::Inbox);
  expect_same(index, doc, "built");

  std::mt19937 rng(5);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  std::vector<Uuid> passing;
  for (int i = 0; i < 12000 && !HasFailure(); ++i) {
    // More than 60 passing messages forces a removal; otherwise one is removed a third of the
    // time, so the folder stays small while Message-IDs keep changing.
    if (passing.size() > 60 || (!passing.empty() && pick(3) == 0)) {
      const std::size_t at = pick(passing.size());
      doc.remove(passing[at]);
      passing.erase(passing.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      const std::string mid = "<passing" + std::to_string(i) + "@x>";
      std::optional<std::string> parent;
      // Each arrival replies to a staying thread, to a name that never exists, to the previous
      // round's Message-ID (which may be gone or never have been used), or to nothing, each with a
      // chance of one in four.
      switch (pick(4)) {
        case 0:
          parent = "<thread" + std::to_string(pick(5)) + "@x>";
          break;
        case 1:
          parent = "<gone" + std::to_string(i) + "@x>";
          break;
        case 2:
          parent = "<passing" + std::to_string(i - 1) + "@x>";
          break;
        default:
          break;
      }
      // About one in eight arrivals has no Message-ID; dates from 10 to 1009 place all of them
      // after the thread roots.
      auto r = message(pick(8) ? std::optional(mid) : std::nullopt, parent,
                       static_cast<std::int64_t>(10 + pick(1000)));
      passing.push_back(r.id);
      doc.upsert(std::move(r));
    }
    // Checking only every 50 changes lets the index follow 50 changes in one call.
    if (i % 50 == 0) expect_same(index, doc, "change " + std::to_string(i));
  }
  // At the end, a reply reaches thread2, and <never@x> arrives dated 1: it is the parent that
  // <waiting@x> has named since the start.
  doc.upsert(message("<late@x>", "<thread2@x>", 5000, "Re: Thread"));
  doc.upsert(message("<never@x>", std::nullopt, 1, "Never"));
  expect_same(index, doc, "replies to what stayed, after many names went");
}

// The copy must keep following the document alone after the index it came from is destroyed.
TEST(ConversationIndex, ACopyFollowsOnItsOwn) {
  MailDocument doc;
  doc.upsert(message("<a@x>", std::nullopt, 1));
  // The original sits in an optional so reset can destroy it while the copy lives on.
  std::optional<ConversationIndex> first(std::in_place, doc, FolderRole::Inbox);
  ConversationIndex copy = *first;
  first.reset();
  doc.upsert(message("<b@x>", "<a@x>", 2));
  doc.upsert(message("<c@x>", std::nullopt, 3));
  expect_same(copy, doc, "after the original is gone");
}

// follow refuses a document the index was not built from, and refuses its own document after
// renew_revision.
TEST(ConversationIndex, CannotFollowAnotherDocumentOrARenewedOne) {
  MailDocument doc;
  doc.upsert(message("<a@x>", std::nullopt, 1));
  ConversationIndex index(doc, FolderRole::Inbox);
  MailDocument other;
  other.upsert(message("<b@x>", std::nullopt, 1));
  EXPECT_FALSE(index.follow(other));
  doc.renew_revision();
  EXPECT_FALSE(index.follow(doc));
}

// 5000 upserts come before the first follow; each record has neither a Message-ID nor a parent, so
// an index built afresh has one row per record.
TEST(ConversationIndex, ABurstOfChangesLargerThanTheDocumentKeepsIsReadAgain) {
  MailDocument doc;
  ConversationIndex index(doc, FolderRole::Inbox);
  for (int i = 0; i < 5000; ++i) doc.upsert(message(std::nullopt, std::nullopt, i));
  EXPECT_FALSE(index.follow(doc)) << "the document no longer holds the first of these changes";
  ConversationIndex again(doc, FolderRole::Inbox);
  EXPECT_EQ(again.rows().size(), 5000u);
}

}  // namespace
}  // namespace mail
