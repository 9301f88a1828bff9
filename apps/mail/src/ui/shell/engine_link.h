#pragma once
// The shell's link to the engine: the handle, every request in flight with
// its kind and the account it acts for, the send on its way with the copy
// that goes to Sent, and the clock of the automatic refresh. It knows
// nothing of the window: MailApp tells the view what a result means.
//
//   requests ....... send, begin_send, drain, expects, finish, account_of
//   state .......... available, busy, in_flight, pending_send, take_send
//   refresh clock .. now_minute, last_refresh, refreshed_at

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/worker/engine.h"
#include "model/record/record.h"
#include "model/record/uuid.h"

namespace mail {

// Whole minutes since the Unix epoch (0 before it).
using MinuteClock = std::function<std::int64_t()>;
[[nodiscard]] std::int64_t system_minute();

// A send on its way: the copy that goes to Sent when it is delivered, and
// the stored draft it was made from.
struct PendingSend {
  RequestId id;
  MessageRecord message;
  std::optional<Uuid> draft;
  std::string account_email;  // whose Sent gets the copy
};

class EngineLink {
 public:
  // Without an engine (the preview scenes) no request is ever sent.
  EngineLink(std::optional<EngineHandle> engine, MinuteClock clock);
  EngineLink(const EngineLink&) = delete;
  EngineLink& operator=(const EngineLink&) = delete;

  [[nodiscard]] bool available() const { return engine_.has_value(); }
  // Stops the engine and joins its worker; nothing is sent after.
  void stop() { engine_.reset(); }
  // The account was removed: the engine lets it go at once.
  void forget_account(const std::string& email) {
    if (engine_) engine_->forget_account(email);
  }
  // A request is in flight (or a preview scene shows one).
  [[nodiscard]] bool busy() const { return shown_busy_ || !in_flight_.empty(); }
  // The "loading" preview: busy without a request.
  void show_busy() { shown_busy_ = true; }
  [[nodiscard]] const std::unordered_map<RequestId, RequestKind>& in_flight() const {
    return in_flight_;
  }

  // Why a request did not go out.
  enum class Refusal : std::uint8_t { NoEngine, WorkerGone };
  // Sends the request and tracks it.
  std::expected<RequestId, Refusal> send(EngineRequest request);
  // Sends a composed message; `sent_copy` goes to Sent when it is delivered.
  std::expected<RequestId, Refusal> begin_send(EngineRequest::Send request,
                                               MessageRecord sent_copy, std::optional<Uuid> draft);
  [[nodiscard]] const std::optional<PendingSend>& pending_send() const { return pending_send_; }
  // The send the request was, taken out (none for any other request).
  std::optional<PendingSend> take_send(RequestId id);

  // The results waiting; never blocks.
  [[nodiscard]] std::vector<EngineResult> drain();
  // Whether the result answers a request in flight, and of its kind.
  [[nodiscard]] bool expects(const EngineResult& result) const;
  // The address of the account the request acts for ("" when unknown).
  [[nodiscard]] std::string account_of(RequestId id) const;
  // The request ended (its Completed arrived).
  void finish(RequestId id);
  // Called on the engine's thread after each result arrives.
  void set_result_notify(std::function<void()> notify);

  [[nodiscard]] std::int64_t now_minute() const { return clock_(); }
  // The minute of the last refresh of the folder in view (0: none yet).
  [[nodiscard]] std::int64_t last_refresh() const { return last_refresh_; }
  void refreshed_at(std::int64_t minute) { last_refresh_ = minute; }

 private:
  std::optional<EngineHandle> engine_;
  MinuteClock clock_;
  std::unordered_map<RequestId, RequestKind> in_flight_;
  std::unordered_map<RequestId, std::string> accounts_;
  std::optional<PendingSend> pending_send_;
  std::int64_t last_refresh_ = 0;
  bool shown_busy_ = false;
};

}  // namespace mail
