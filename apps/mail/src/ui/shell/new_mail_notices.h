#pragma once
// Which mail the desktop is told of while the window is in the background:
// new unread messages in an account's Inbox, as the engine's Stored results
// bring them. Not told of: what the window already shows (mail Mail itself
// moved there, a message a refresh brought first), read messages, other
// folders, and the first sync of an account (its Inbox never had a whole
// sync before), whose mail is not news.
//
//   arrivals.opened(stored)            results read from the store at opening
//   arrivals.consider(stored, shown)   the engine's results, before they apply
//   notice_for(arrivals.take())        one notice for what came together

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/worker/request.h"
#include "model/record/record.h"
#include "zarn_ui/desktop_notices.h"

namespace mail {

struct Arrival {
  std::string email;  // the account's address
  Uuid id;
  Address from;
  std::string subject;
  std::int64_t date = 0;
  bool operator==(const Arrival&) const = default;
};

// Whether the account's mail already holds a message with this id.
using ShownMessage = std::function<bool(const Uuid&)>;

// The new unread Inbox messages among `stored`'s messages, in their order;
// none unless the Inbox had a whole sync before this result.
[[nodiscard]] std::vector<Arrival> new_unread_inbox_mail(const EngineResult::Stored& stored,
                                                         bool synced_before,
                                                         const ShownMessage& shown);

class ArrivalWatch {
 public:
  // A result read from the account's store when its mail was opened: says
  // whether its Inbox had a whole sync, tells of nothing.
  void opened(const EngineResult::Stored& stored);
  // A result from the engine, before it is applied: its arrivals are kept
  // for take().
  void consider(const EngineResult::Stored& stored, const ShownMessage& shown);
  // The arrivals kept since the last take, oldest result first.
  [[nodiscard]] std::vector<Arrival> take();

 private:
  void note_sync(const EngineResult::Stored& stored);
  std::set<std::string> synced_;  // accounts whose Inbox had a whole sync
  std::vector<Arrival> arrivals_;
};

// The notice for arrivals that came together (none for none): one message
// shows its sender (the name, else the address) over its subject; several
// show "N new messages" over their senders, newest first. Activating it
// shows the newest.
[[nodiscard]] std::optional<zarn_ui::DesktopNotice> notice_for(
    const std::vector<Arrival>& arrivals);

// A notice's target: the account and the message it names.
[[nodiscard]] std::string notice_target(std::string_view email, const Uuid& id);
struct NoticeTarget {
  std::string email;
  Uuid id;
};
[[nodiscard]] std::optional<NoticeTarget> parse_notice_target(std::string_view target);

}  // namespace mail
