#pragma once
// Flag, move and purge requests kept in the account's store until the
// server confirms them: each is written to the store (the local change and
// its place in the queue, in one transaction) before it is sent, and the
// queue is sent again, oldest first, whenever the server answers.
//
// A change the server cannot reach stays queued and stops the replay (the
// order is kept); one whose message is gone is given up at once; one the
// server refuses is given up after max_refusals attempts.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "concurrency/channel.h"
#include "engine/store/mail_store.h"
#include "engine/worker/request.h"
#include "net/errors/connection_error.h"

namespace mail {

inline constexpr int max_refusals = 5;

// The change a SyncFlags, Move or Purge request makes; nothing for the others.
[[nodiscard]] std::optional<store::PendingChange> pending_change_of(const EngineRequest& request);

// What became of one queued change in a replay.
struct ChangeOutcome {
  enum class What : std::uint8_t { Confirmed, Kept, Dropped };
  std::int64_t seq = 0;
  What what = What::Confirmed;
  std::optional<Failure> failure;  // why it was kept or dropped
};

struct ReplayReport {
  std::vector<ChangeOutcome> outcomes;  // in queue order; those not tried have none
  std::size_t confirmed = 0;
  std::vector<std::string> dropped;     // each given-up change, named, with why
  std::int64_t waiting = 0;             // still queued afterwards
  std::optional<Failure> stopped;       // what ended the replay before the end of the queue

  [[nodiscard]] const ChangeOutcome* outcome_of(std::int64_t seq) const;
  // The result that tells the shell of it.
  [[nodiscard]] EngineResult::Pending result(const std::string& email) const;
};

// Makes one change on the server.
using ChangeSender = std::function<std::expected<void, Failure>(const store::PendingChange&)>;

// Sends the store's queue, oldest first, through `send`, taking out what
// the server confirmed or what can never be made. `stop` is asked before
// each change.
[[nodiscard]] std::expected<ReplayReport, store::StoreError> replay_pending(
    store::MailStore& store, const ChangeSender& send, const std::function<bool()>& stop = {});

// Keeps the request's change in `store`, then sends the queue through
// `send`, and tells the shell: a Pending result, then a Failed one when the
// request's own change was not made (kept for later, or given up). False,
// with nothing sent, when the store could not keep it.
bool keep_and_send_change(store::MailStore& store, const EngineRequest& request,
                          const ChangeSender& send, const std::function<bool()>& stop,
                          const concurrency::Sender<EngineResult>& results);

// How a change is named in a status: "flag “Lunch on Friday”".
[[nodiscard]] std::string change_label(const store::PendingChange& change);

}  // namespace mail
