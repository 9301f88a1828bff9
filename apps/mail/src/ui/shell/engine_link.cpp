/*
 * Tracks each engine request by its id. send submits a request and records its kind and its
 * account. expects then matches a later result on both the id and the kind that result answers,
 * and finish drops both records once the request has ended. begin_send also holds one send's Sent
 * copy and draft until take_send claims it by the same id. drain and result notification pass
 * straight through to the engine handle.
 */
#include "ui/shell/engine_link.h"

#include <chrono>
#include <type_traits>

namespace mail {

namespace {

// The request kind each result answers; Failed and Completed carry theirs.
RequestKind kind_answered(const EngineResult& result) {
  return std::visit(
      [](const auto& r) -> RequestKind {
        using R = std::decay_t<decltype(r)>;
        // Both connect results answer the same Connect request, so expects accepts either one for
        // it.
        if constexpr (std::is_same_v<R, EngineResult::Connected> ||
                      std::is_same_v<R, EngineResult::FoldersListed>) {
          return RequestKind::Connect;
        } else if constexpr (std::is_same_v<R, EngineResult::Refreshed>) {
          return RequestKind::Refresh;
        } else if constexpr (std::is_same_v<R, EngineResult::Sent>) {
          return RequestKind::Send;
        } else if constexpr (std::is_same_v<R, EngineResult::SignedIn>) {
          return RequestKind::OAuthSignIn;
        } else if constexpr (std::is_same_v<R, EngineResult::Stored> ||
                             std::is_same_v<R, EngineResult::WatchStopped> ||
                             std::is_same_v<R, EngineResult::Pending>) {
          return RequestKind::Refresh;  // never asked for: applied before matching
        } else {
          return r.kind;
        }
      },
      result.value);
}

}  // namespace

std::int64_t system_minute() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now).count();
  // A clock set before the epoch gives a negative count, which is clamped to 0 here.
  return minutes > 0 ? minutes : 0;
}

EngineLink::EngineLink(std::optional<EngineHandle> engine, MinuteClock clock)
    : engine_(std::move(engine)), clock_(clock ? std::move(clock) : MinuteClock(system_minute)) {}

std::expected<RequestId, EngineLink::Refusal> EngineLink::send(EngineRequest request) {
  if (!engine_) return std::unexpected(Refusal::NoEngine);
  // The id, kind and account are read before the request is moved into submit.
  const RequestId id = request.id();
  const RequestKind kind = request.kind();
  std::string email = request.account_email();
  // Nothing is tracked when submission fails, so a refused request never makes busy() true.
  if (!engine_->submit(std::move(request))) return std::unexpected(Refusal::WorkerGone);
  in_flight_[id] = kind;
  accounts_[id] = std::move(email);
  return id;
}

std::expected<RequestId, EngineLink::Refusal> EngineLink::begin_send(EngineRequest::Send request,
                                                                     MessageRecord sent_copy,
                                                                     std::optional<Uuid> draft) {
  const RequestId id = request.id;
  auto sent = send(std::move(request));
  if (!sent) return sent;
  // accounts_[id] was just filled by send. Only one send is held, so a second begin_send replaces
  // the first one's record.
  pending_send_ = PendingSend{id, std::move(sent_copy), draft, accounts_[id]};
  return id;
}

std::optional<PendingSend> EngineLink::take_send(RequestId id) {
  if (!pending_send_ || pending_send_->id != id) return std::nullopt;
  std::optional<PendingSend> taken = std::move(pending_send_);
  // A moved-from optional still holds a value, so it is reset to mark that no send is pending.
  pending_send_.reset();
  return taken;
}

std::vector<EngineResult> EngineLink::drain() {
  if (!engine_) return {};
  return engine_->drain();
}

bool EngineLink::expects(const EngineResult& result) const {
  const auto tracked = in_flight_.find(result.id());
  // For example, a Refreshed result carrying the id of a tracked Send is refused, because
  // kind_answered gives Refresh.
  return tracked != in_flight_.end() && tracked->second == kind_answered(result);
}

std::string EngineLink::account_of(RequestId id) const {
  const auto found = accounts_.find(id);
  return found == accounts_.end() ? std::string() : found->second;
}

void EngineLink::finish(RequestId id) {
  // Both maps are erased together, so they stay keyed by the same ids.
  in_flight_.erase(id);
  accounts_.erase(id);
}

void EngineLink::set_result_notify(std::function<void()> notify) {
  // Without an engine the callback is dropped.
  if (engine_) engine_->set_result_notify(std::move(notify));
}

}  // namespace mail
