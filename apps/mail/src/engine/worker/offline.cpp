/*
 * Answers engine requests without a server connection. Every request kind except sending is
 * answered with one failure result tagged with an operation name. Sending is handed to
 * offline_send along with the result sender. The kind is chosen by which alternative request.value
 * holds, tested in order.
 */
#include "engine/worker/engine.h"
#include "engine/worker/live_handlers.h"

namespace mail {

void OfflineBackend::handle(EngineRequest request, const ResultSender& results) {
  // Read once, so that every failure carries the request's own id and kind.
  const RequestId id = request.id();
  const RequestKind kind = request.kind();
  auto fail = [&](std::string operation, std::string message) {
    results.send(EngineResult::Failed{kind, id, std::move(operation), std::move(message)});
  };
  std::visit(
      [&](auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, EngineRequest::Connect>) {
          fail("offline", "IMAP is unavailable for " + r.account.email +
                              "; rebuild with the live mail backend to connect");
        } else if constexpr (std::is_same_v<T, EngineRequest::Refresh>) {
          fail("offline", "Cannot refresh " + std::string(folder_display_name(r.folder)) + " for " +
                              r.account.email + " while IMAP is offline");
        } else if constexpr (std::is_same_v<T, EngineRequest::SyncFlags> ||
                             std::is_same_v<T, EngineRequest::Move> ||
                             std::is_same_v<T, EngineRequest::Purge>) {
          // Flag, move and purge requests share a single failure text.
          fail("offline", "Local change saved; it was not synchronized to IMAP");
        } else if constexpr (std::is_same_v<T, EngineRequest::Send>) {
          offline_send(std::move(r), results);
        } else if constexpr (std::is_same_v<T, EngineRequest::FetchWhole>) {
          fail("offline", "Cannot fetch the rest of this message while IMAP is offline");
        } else {
          // Any alternative not named above lands here, so each such type must have an email
          // member or this branch does not compile.
          fail("oauth", "OAuth sign-in for " + r.email + " requires the live build");
        }
      },
      request.value);
}

}  // namespace mail
