#pragma once
// Answers the requests that arrive on the suite socket, on the UI thread,
// against the root widget's suite integration (widget.h).
//
//   {"op":"resources"} .................... every resource tree
//   {"op":"resource","address":A} ......... one resource with its children
//   {"op":"invoke","address":A,"action":N,"arguments":{…}}
//       an action of a registered type is dispatched through the host's
//       ActionHost; an operation of a declared type is offered to the mutable
//       path, then the invocation path, and answered when its result is ready
//       (polled every serve), after `timeout`, or never when the client left
//   {"op":"search","query":Q,"page_size":n,"cursor":{…}}
//
// Every answer is {"ok":true,…} or suite_error(code, message), and repeats the
// request's "id" when it had one.

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "zarn_ui/geometry.h"
#include "zarn_ui/suite_socket.h"
#include "zarn_ui/widget.h"

namespace zarn_ui {

// Codes of the answers this layer gives besides the registry's.
inline constexpr std::string_view suite_not_handled = "zarn.not_handled";
inline constexpr std::string_view suite_timed_out = "zarn.timeout";
inline constexpr std::string_view suite_invalid_request = "zarn.invalid_request";

class SuiteRequests {
 public:
  // `app_id` names the application in the action context of each dispatch.
  explicit SuiteRequests(std::string app_id,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // Answers what the socket gathered, cancels the pending invocations of
  // clients that left, and hands out the results that are ready. True when
  // it handled anything, after which the window lays out again and draws.
  bool serve(SuiteSocket& socket, Widget& root, SyncContext& ctx);

  // Invocations still waiting for their result (the host keeps polling).
  [[nodiscard]] bool has_pending() const { return !pending_.empty(); }

  // One request: its answer, or none when an invocation now waits under
  // `connection`. Exposed for the host's own callers and tests.
  std::optional<nlohmann::json> answer(std::uint64_t connection, const nlohmann::json& request,
                                       Widget& root, SyncContext& ctx);

 private:
  struct Pending {
    std::uint64_t connection = 0;
    nlohmann::json request_id;  // null when the request had none
    Instant deadline{};
  };

  nlohmann::json invoke(std::uint64_t connection, const nlohmann::json& request, Widget& root,
                        SyncContext& ctx, bool& waiting);
  // Hands out ready results and gives up on overdue ones.
  bool poll_pending(SuiteSocket& socket, Widget& root, Instant now);

  std::string app_id_;
  std::chrono::milliseconds timeout_;
  std::uint64_t next_invocation_ = 1;
  std::map<std::string, Pending> pending_;  // by invocation id
};

}  // namespace zarn_ui
