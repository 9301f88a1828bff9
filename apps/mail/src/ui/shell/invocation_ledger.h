#pragma once
// The suite's invocations as the shell answers them: answers given and not
// yet collected, and the two kinds that wait on work in progress (an
// attachment save waiting on its chooser, a refresh waiting on the engine).
//
//   answers ...... give, refuse, take
//   waiting ...... await_save, await_refresh, refresh_waiting
//   completion ... save_finished, refresh_finished, cancel

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/worker/engine.h"
#include "ui/composer/attachment_saver.h"
#include "zarn_ui/widget.h"

namespace mail {

class InvocationLedger {
 public:
  // An answer for the invocation `id`, replacing any earlier one.
  void give(std::string_view id, zarn_ui::InvocationOutcome outcome);
  // The answer for `id`, once; none while it is still running.
  [[nodiscard]] std::optional<zarn_ui::InvocationOutcome> take(std::string_view id);

  void await_save(std::string_view id) { save_ = std::string(id); }
  void await_refresh(std::string_view id, RequestId request) {
    refresh_ = WaitingRefresh{std::string(id), request};
  }
  [[nodiscard]] bool refresh_waiting() const { return refresh_.has_value(); }

  // The chooser's outcome answers the save waiting on it (if any).
  void save_finished(const SaveOutcome& outcome);
  // The engine's result for `request` answers the refresh waiting on it.
  void refresh_finished(RequestId request, const std::optional<std::string>& failure);

  // What cancelling `id` stopped.
  enum class Cancelled : std::uint8_t { Nothing, Save, Refresh };
  // A cancelled save is answered as cancelled (its chooser is the caller's
  // to close); a cancelled refresh goes on without anyone waiting.
  Cancelled cancel(std::string_view id);

 private:
  struct WaitingRefresh {
    std::string invocation;
    RequestId request;
  };
  std::unordered_map<std::string, zarn_ui::InvocationOutcome> answers_;
  std::optional<std::string> save_;
  std::optional<WaitingRefresh> refresh_;
};

// The outcomes the shell answers with.
[[nodiscard]] zarn_ui::InvocationOutcome invocation_refused(std::string_view message,
                                                            std::string_view code);
[[nodiscard]] zarn_ui::InvocationOutcome invocation_done(nlohmann::json value = nullptr);

}  // namespace mail
