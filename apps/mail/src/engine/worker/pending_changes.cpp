/*
 * Turns flag, move and purge requests into changes kept in the account's store, then sends the
 * store's whole queue through a caller-given sender and reports what became of it.
 * keep_and_send_change queues the request's change first and then calls replay_pending.
 * replay_pending walks the queue in order and sorts each failure with message_gone and
 * not_reached. It forgets changes that were confirmed or given up, and it halts at the first
 * change it keeps. The ReplayReport becomes a Pending result, and outcome_of looks up the
 * request's own change by its sequence number to decide whether a Failed result follows.
 */
#include "engine/worker/pending_changes.h"

#include <chrono>

#include "engine/worker/engine.h"
#include "engine/worker/imap_ops.h"
#include "log/log.h"

namespace mail {
namespace {

using store::PendingChange;
using store::PendingKind;

// Wall-clock seconds since the Unix epoch, stamped on each new change as its creation time.
std::int64_t now_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// The message itself can never be found again: retrying cannot help.
bool message_gone(const Failure& f) {
  // The failure must be Unclassified and its text must match one of the two shared texts exactly;
  // any other text falls through to not_reached in replay_pending.
  return f.kind == ConnectionErrorKind::Unclassified &&
         (f.message == message_not_found_text || f.message == no_message_id_text);
}

// The server was not reached, or not far enough to judge the change: it
// waits for the next time the server answers.
bool not_reached(const Failure& f) {
  // Any classified connection error counts as not reached. So does an Unclassified failure with
  // the shutdown text, which replay_pending itself sets when stop() fires. Every other
  // Unclassified failure is treated as a refusal and counted.
  return f.kind != ConnectionErrorKind::Unclassified || f.message == shutting_down_text;
}

}  // namespace

std::optional<PendingChange> pending_change_of(const EngineRequest& request) {
  PendingChange change;
  // The time is stamped before the kind is known; for requests that make no change, the object is
  // simply discarded.
  change.created = now_seconds();
  if (auto* f = std::get_if<EngineRequest::SyncFlags>(&request.value)) {
    change.kind = PendingKind::Flags;
    // The whole MessageRecord is copied, so its read and starred fields carry the wanted flag
    // state into the queue.
    change.message = f->message;
  } else if (auto* m = std::get_if<EngineRequest::Move>(&request.value)) {
    change.kind = PendingKind::Move;
    change.message = m->message;
    // Only Move sets a target; Flags and Purge changes leave it at its default.
    change.target = m->target;
  } else if (auto* p = std::get_if<EngineRequest::Purge>(&request.value)) {
    change.kind = PendingKind::Purge;
    change.message = p->message;
  } else {
    // Connect, Refresh, Send, OAuthSignIn and FetchWhole make no change, and keep_and_send_change
    // then returns false.
    return std::nullopt;
  }
  return change;
}

std::string change_label(const PendingChange& change) {
  std::string label;
  switch (change.kind) {
    case PendingKind::Flags:
      label = "flag";
      break;
    case PendingKind::Move:
      label = "move";
      break;
    case PendingKind::Purge:
      label = "purge";
      break;
  }
  // A Move of a message titled Lunch gives move “Lunch” with curly quotes; with an empty subject
  // the label is just the kind word.
  if (!change.message.subject.empty()) label += " \u201c" + change.message.subject + "\u201d";
  return label;
}

const ChangeOutcome* ReplayReport::outcome_of(std::int64_t seq) const {
  // A linear search over the outcomes of this replay only, so a change that was not tried, or came
  // after the point where the replay halted, gives null.
  for (const ChangeOutcome& o : outcomes)
    if (o.seq == seq) return &o;
  return nullptr;
}

EngineResult::Pending ReplayReport::result(const std::string& email) const {
  // Gets a fresh id, since a Pending result answers no request.
  EngineResult::Pending out{new_request_id(), email};
  out.waiting = waiting;
  out.confirmed = confirmed;
  out.dropped = dropped;
  return out;
}

std::expected<ReplayReport, store::StoreError> replay_pending(store::MailStore& store,
                                                              const ChangeSender& send,
                                                              const std::function<bool()>& stop) {
  // Changes are sent in the order the store returns them. A failure to read the queue ends the
  // call before anything is sent.
  auto queue = store.pending_changes();
  if (!queue) return std::unexpected(queue.error());
  ReplayReport report;
  for (const PendingChange& change : *queue) {
    // stop is asked before each send. When it says yes, stopped holds the shutdown text and the
    // untried changes get no outcome.
    if (stop && stop()) {
      report.stopped = Failure(std::string(shutting_down_text));
      break;
    }
    auto sent = send(change);
    ChangeOutcome outcome{change.seq};
    // A confirmed change is forgotten from the queue just like a given-up one.
    bool drop = sent.has_value();
    if (!sent) {
      outcome.failure = sent.error();
      // A missing message is dropped at once without counting an attempt. A refusal is counted,
      // and the change is dropped once the store's count reaches max_refusals (5). A not-reached
      // failure leaves drop false and counts nothing.
      if (message_gone(sent.error())) {
        drop = true;
      } else if (!not_reached(sent.error())) {
        auto attempts = store.count_attempt(change.seq);
        if (!attempts) return std::unexpected(attempts.error());
        drop = *attempts >= max_refusals;
      }
    }
    if (drop) {
      // A store error here abandons the whole report, including outcomes already gathered, even
      // though earlier sends reached the server.
      if (auto forgot = store.forget_change(change.seq); !forgot)
        return std::unexpected(forgot.error());
    }
    if (sent) {
      outcome.what = ChangeOutcome::What::Confirmed;
      ++report.confirmed;
    } else if (drop) {
      outcome.what = ChangeOutcome::What::Dropped;
      report.dropped.push_back(change_label(change) + ": " + sent.error().message);
    } else {
      // NB: later changes may act on the same message; they wait behind it.
      outcome.what = ChangeOutcome::What::Kept;
      // The kept change's failure becomes the reason the replay stopped. Its outcome is pushed
      // here because the break skips the push at the end of the loop.
      report.stopped = sent.error();
      report.outcomes.push_back(std::move(outcome));
      break;
    }
    report.outcomes.push_back(std::move(outcome));
  }
  // The count is read from the store after the loop, so waiting includes the kept change and every
  // change queued behind it.
  auto left = store.pending_count();
  if (!left) return std::unexpected(left.error());
  report.waiting = *left;
  return report;
}

bool keep_and_send_change(store::MailStore& store, const EngineRequest& request,
                          const ChangeSender& send, const std::function<bool()>& stop,
                          const concurrency::Sender<EngineResult>& results) {
  // A request that makes no change returns false with nothing sent, so the caller must handle it
  // some other way.
  auto change = pending_change_of(request);
  if (!change) return false;
  // The change is stored before any send, so a failed or interrupted send leaves it for the next
  // replay.
  auto seq = store.queue_change(*change);
  if (!seq) {
    zlog::warn(zlog::engine, "mail: cannot keep a change in the mail store",
               {{"error", seq.error().message}});
    return false;
  }
  const std::string& email = request.account_email();
  // The whole queue is replayed, not just this change; older queued changes go first and can hold
  // it back.
  auto report = replay_pending(store, send, stop);
  if (!report) {
    // NB: the change is kept; the next replay sends it.
    zlog::warn(zlog::engine, "mail: cannot read the queued changes",
               {{"error", report.error().message}});
    results.send(EngineResult::Failed{request.kind(), request.id(),
                                      std::string(live_operation(request.kind())),
                                      "mail store: " + report.error().message});
    // Returns true because the change was kept, even though the replay could not run.
    return true;
  }
  // The Pending result always goes out before any Failed one.
  results.send(report->result(email));
  const ChangeOutcome* own = report->outcome_of(*seq);
  // When the server confirmed this request's own change, the shell gets only the Pending result.
  if (own != nullptr && own->what == ChangeOutcome::What::Confirmed) return true;
  // The reason is the change's own failure when it was tried. Otherwise it is why the replay
  // stopped earlier, such as an older kept change or shutdown. The text not sent is used when
  // neither is known.
  Failure why = own != nullptr && own->failure ? *own->failure
                                               : report->stopped.value_or(Failure("not sent"));
  results.send(EngineResult::Failed{request.kind(), request.id(),
                                    std::string(live_operation(request.kind())),
                                    std::move(why.message), why.kind});
  return true;
}

}  // namespace mail
