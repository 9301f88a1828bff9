/*
 * Turns the engine's Stored results into desktop notices of new unread Inbox mail, and writes and
 * reads the target string a notice carries. ArrivalWatch keeps the set of accounts whose Inbox
 * result came with a positive last_sync; consider() reads that set before updating it, so the
 * result that first records a sync yields no arrivals. Arrivals pile up until take() empties them,
 * and notice_for folds one batch into a single notice whose target names the newest message.
 */
#include "ui/shell/new_mail_notices.h"

#include <algorithm>

#include "model/record/text.h"

namespace mail {
namespace {

// A notice is a glance, not the message: long texts are cut.
constexpr std::size_t kSummaryChars = 120;
constexpr std::size_t kBodyChars = 300;
// Senders named in the notice for several messages.
constexpr std::size_t kNamedSenders = 3;

// Falls back from the display name to the address and then to a fixed text, so a notice's summary
// is never empty.
std::string sender_name(const Address& from) {
  std::string name = clean_text(from.name.value_or(""), kSummaryChars, false);
  if (name.empty()) name = clean_text(from.email, kSummaryChars, false);
  return name.empty() ? std::string("Unknown sender") : name;
}

}  // namespace

std::vector<Arrival> new_unread_inbox_mail(const EngineResult::Stored& stored, bool synced_before,
                                           const ShownMessage& shown) {
  std::vector<Arrival> out;
  // A whole result is skipped for an account's first Inbox sync or for another folder; each
  // message's own folder is checked again below.
  if (!synced_before || stored.folder != FolderRole::Inbox) return out;
  for (const MessageRecord& m : stored.messages) {
    // `shown` may be an empty function, so it is tested before it is called; a message whose id
    // the account's mail already holds is not news.
    if (m.read || m.folder != FolderRole::Inbox || (shown && shown(m.id))) continue;
    out.push_back({stored.email, m.id, m.from, m.subject, m.date});
  }
  return out;
}

void ArrivalWatch::note_sync(const EngineResult::Stored& stored) {
  // A result with last_sync of zero leaves the set as it was; inserting an account already there
  // changes nothing.
  if (stored.folder == FolderRole::Inbox && stored.last_sync > 0) synced_.insert(stored.email);
}

void ArrivalWatch::opened(const EngineResult::Stored& stored) {
  note_sync(stored);
}

void ArrivalWatch::consider(const EngineResult::Stored& stored, const ShownMessage& shown) {
  // NB: whether the Inbox was synced before this result, not by it.
  const bool synced_before = synced_.contains(stored.email);
  // This must run before note_sync below: swapping them would make an account's first sync
  // announce its whole Inbox.
  std::vector<Arrival> found = new_unread_inbox_mail(stored, synced_before, shown);
  arrivals_.insert(arrivals_.end(), std::make_move_iterator(found.begin()),
                   std::make_move_iterator(found.end()));
  note_sync(stored);
}

std::vector<Arrival> ArrivalWatch::take() {
  std::vector<Arrival> out = std::move(arrivals_);
  // A moved-from vector's contents are unspecified, so it is cleared to start the next batch
  // empty.
  arrivals_.clear();
  return out;
}

std::optional<zarn_ui::DesktopNotice> notice_for(const std::vector<Arrival>& arrivals) {
  if (arrivals.empty()) return std::nullopt;
  // Newest first; of equal dates, the one that came later first.
  std::vector<const Arrival*> order;
  // Reversing before a stable sort by descending date puts the later-added of two equal dates
  // first: A(10), B(10), C(12) gives C, B, A.
  for (auto it = arrivals.rbegin(); it != arrivals.rend(); ++it) order.push_back(&*it);
  std::stable_sort(order.begin(), order.end(),
                   [](const Arrival* a, const Arrival* b) { return a->date > b->date; });
  const Arrival* newest = order.front();

  zarn_ui::DesktopNotice notice;
  notice.target = notice_target(newest->email, newest->id);
  if (arrivals.size() == 1) {
    notice.summary = sender_name(newest->from);
    notice.body = clean_text(newest->subject, kBodyChars, false);
    if (notice.body.empty()) notice.body = "(no subject)";
    return notice;
  }
  notice.summary = std::to_string(arrivals.size()) + " new messages";
  std::vector<std::string> senders;
  for (const Arrival* a : order) {
    std::string name = sender_name(a->from);
    // Senders are deduplicated by the name shown, keeping the first (newest) place of each.
    if (std::find(senders.begin(), senders.end(), name) == senders.end())
      senders.push_back(std::move(name));
  }
  const std::size_t named = std::min(senders.size(), kNamedSenders);
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0) notice.body += ", ";
    notice.body += senders[i];
  }
  // With five distinct senders, three are named and the body ends "and 2 others".
  if (const std::size_t rest = senders.size() - named; rest > 0)
    notice.body += " and " + std::to_string(rest) + (rest == 1 ? " other" : " others");
  notice.body = clean_text(notice.body, kBodyChars, false);
  return notice;
}

std::string notice_target(std::string_view email, const Uuid& id) {
  return "message:" + id.to_string() + ":" + std::string(email);
}

std::optional<NoticeTarget> parse_notice_target(std::string_view target) {
  constexpr std::string_view prefix = "message:";
  if (!target.starts_with(prefix)) return std::nullopt;
  target.remove_prefix(prefix.size());
  const auto colon = target.find(':');
  // parse_notice_target splits at the first colon after the prefix, so the id part must hold no
  // colon; a missing colon or an empty address, as in "message:<id>:", gives nothing.
  if (colon == std::string_view::npos || colon + 1 >= target.size()) return std::nullopt;
  auto id = Uuid::parse(target.substr(0, colon));
  if (!id) return std::nullopt;
  return NoticeTarget{std::string(target.substr(colon + 1)), *id};
}

}  // namespace mail
