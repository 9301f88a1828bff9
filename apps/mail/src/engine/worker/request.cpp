/*
 * Implements the request and result accessors and the names used for request kinds and results in
 * failures and logs. id() and account_email() dispatch over the variant with std::visit, and the
 * name functions map an enum value or a variant index to fixed text.
 */
#include "engine/worker/request.h"

namespace mail {

RequestId new_request_id() {
  return Uuid::random_v4();
}

RequestId EngineRequest::id() const {
  // Every alternative has an id member, so the generic lambda returns it the same way for all of
  // them.
  return std::visit([](const auto& r) { return r.id; }, value);
}

const std::string& EngineRequest::account_email() const {
  return std::visit(
      [](const auto& r) -> const std::string& {
        // OAuthSignIn is the only request without account settings and carries its address
        // directly. The returned reference points into the request, so it lives only as long as
        // the request does.
        if constexpr (std::is_same_v<std::decay_t<decltype(r)>, OAuthSignIn>) {
          return r.email;
        } else {
          return r.account.email;
        }
      },
      value);
}

RequestId EngineResult::id() const {
  return std::visit([](const auto& r) { return r.id; }, value);
}

std::string_view live_operation(RequestKind kind) {
  switch (kind) {
    case RequestKind::Connect:
      return "connect";
    case RequestKind::Refresh:
      // Refresh and FetchWhole both report the operation fetch.
      return "fetch";
    case RequestKind::SyncFlags:
      return "flag";
    case RequestKind::Move:
      return "move";
    case RequestKind::Purge:
      return "purge";
    case RequestKind::Send:
      return "smtp";
    case RequestKind::OAuthSignIn:
      return "oauth";
    case RequestKind::FetchWhole:
      return "fetch";
  }
  // Reached only for a value outside the listed enumerators, such as a cast from an unknown byte.
  return "unknown";
}

std::string_view request_kind_name(RequestKind kind) {
  switch (kind) {
    case RequestKind::Connect:
      return "Connect";
    case RequestKind::Refresh:
      return "Refresh";
    case RequestKind::SyncFlags:
      return "SyncFlags";
    case RequestKind::Move:
      return "Move";
    case RequestKind::Purge:
      return "Purge";
    case RequestKind::Send:
      return "Send";
    case RequestKind::OAuthSignIn:
      return "OAuthSignIn";
    case RequestKind::FetchWhole:
      return "FetchWhole";
  }
  return "Unknown";
}

std::string_view result_name(const EngineResult& result) {
  static constexpr std::string_view names[] = {
      "Connected", "FoldersListed", "Refreshed", "Sent",         "SignedIn",
      "Failed",    "Completed",     "Stored",    "WatchStopped", "Pending"};
  // Indexed by the variant's index, so this array's order must follow the order of
  // EngineResult::Variant's alternatives.
  return names[result.value.index()];
}

}  // namespace mail
