/*
 * Builds the outcomes the shell answers suite invocations with, and keeps each answer in a map
 * keyed by invocation id until it is collected once. A save or refresh that waits records its id
 * in save_ or refresh_; its completion or cancel turns the wait into a stored answer and clears
 * it, so take finds nothing until then.
 */
#include "ui/shell/invocation_ledger.h"

namespace mail {

zarn_ui::InvocationOutcome invocation_refused(std::string_view message, std::string_view code) {
  return {.ok = false, .code = std::string(code), .message = std::string(message), .value = {}};
}

zarn_ui::InvocationOutcome invocation_done(nlohmann::json value) {
  return {.ok = true, .code = {}, .message = {}, .value = std::move(value)};
}

void InvocationLedger::give(std::string_view id, zarn_ui::InvocationOutcome outcome) {
  answers_.insert_or_assign(std::string(id), std::move(outcome));
}

std::optional<zarn_ui::InvocationOutcome> InvocationLedger::take(std::string_view id) {
  const auto it = answers_.find(std::string(id));
  if (it == answers_.end()) return std::nullopt;
  // The answer is moved out before the entry is erased, so a second take for the same id finds
  // nothing.
  zarn_ui::InvocationOutcome out = std::move(it->second);
  answers_.erase(it);
  return out;
}

void InvocationLedger::save_finished(const SaveOutcome& outcome) {
  if (!save_) return;
  give(*save_, outcome.kind == SaveOutcome::Kind::Saved
                   ? invocation_done({{"path", outcome.answer}})
                   : invocation_refused(outcome.answer, attachment_save_failed_code));
  save_.reset();
}

void InvocationLedger::refresh_finished(RequestId request,
                                        const std::optional<std::string>& failure) {
  // A result for a request other than the one waited on, such as an older refresh, is ignored.
  if (!refresh_ || refresh_->request != request) return;
  give(refresh_->invocation,
       failure ? invocation_refused(*failure, "mail.refresh_failed") : invocation_done());
  refresh_.reset();
}

InvocationLedger::Cancelled InvocationLedger::cancel(std::string_view id) {
  if (save_ && *save_ == id) {
    save_.reset();
    give(id, invocation_refused("Attachment save cancelled", attachment_save_failed_code));
    return Cancelled::Save;
  }
  if (refresh_ && refresh_->invocation == id) {
    refresh_.reset();
    return Cancelled::Refresh;
  }
  return Cancelled::Nothing;
}

}  // namespace mail
