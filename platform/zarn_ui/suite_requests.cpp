/*
 * Turns each request from the suite socket into a JSON answer against the root widget. answer
 * routes on "op"; invoke either dispatches a registered action at once through the context's
 * action host, or starts an invocation on the widget and, when its result is not ready, records it
 * in pending_ under its invocation id and answers nothing yet. serve runs one round: it answers
 * the inbox, cancels invocations whose connection hung up, then polls pending_ so ready and
 * overdue ones are answered on their connection with the original request id.
 */
#include "zarn_ui/suite_requests.h"

#include <algorithm>
#include <limits>

#include "zarn_actions/registry.h"
#include "zarn_ui/search.h"

namespace zarn_ui {

namespace {

constexpr std::string_view origin = "suite-socket";
constexpr std::size_t default_page_size = 20;
// Passed to providers as the second cap on a page, whatever page_size a client asks for.
constexpr std::size_t page_limit = 256;
constexpr std::size_t max_client_name = 128;

nlohmann::json error_of(const zarn_actions::ActionError& e) {
  return suite_error(e.code, e.message);
}

nlohmann::json invalid(std::string_view message) {
  return suite_error(zarn_actions::invalid_arguments, message);
}

// The text field `key` of the request; absent or of another type is none.
std::optional<std::string> text_field(const nlohmann::json& request, const char* key) {
  auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A failure lacking a code becomes execution_failed, and one lacking a message gets a generic
// text.
nlohmann::json outcome_answer(const InvocationOutcome& outcome) {
  if (outcome.ok) return {{"ok", true}, {"value", outcome.value}};
  const std::string code =
      outcome.code.empty() ? std::string(zarn_actions::execution_failed) : outcome.code;
  return suite_error(code, outcome.message.empty() ? "the operation failed" : outcome.message);
}

// The icon is not sent; group_label only when set.
nlohmann::json hit_json(const SearchHit& hit) {
  nlohmann::json j = {{"address", hit.address},
                      {"title", hit.title},
                      {"kind_label", hit.kind_label},
                      {"score", hit.score}};
  if (hit.group_label) j["group_label"] = *hit.group_label;
  return j;
}

// Both fields must be non-negative JSON integers: {"generation":3,"offset":20} is accepted, while
// an offset of -1, 2.5 or "20" is refused.
std::optional<SearchCursor> cursor_from(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  auto g = j.find("generation");
  auto o = j.find("offset");
  if (g == j.end() || o == j.end() || !g->is_number_unsigned() || !o->is_number_unsigned()) {
    return std::nullopt;
  }
  return SearchCursor{g->get<std::uint64_t>(), o->get<std::size_t>()};
}

nlohmann::json resources(const Widget& root) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& r : root.resources()) list.push_back(zarn_actions::to_json(r));
  return {{"ok", true}, {"resources", std::move(list)}};
}

nlohmann::json resource(const nlohmann::json& request, const Widget& root) {
  const auto address = text_field(request, "address");
  if (!address) return invalid("\"address\" must be a text");
  const auto found = root.resource_lookup(*address);
  if (!found) return suite_error(zarn_actions::not_found, "no resource " + *address);
  return {{"ok", true}, {"resource", zarn_actions::to_json(*found)}};
}

nlohmann::json search(const nlohmann::json& request, Widget& root) {
  const auto query = text_field(request, "query");
  if (!query) return invalid("\"query\" must be a text");
  std::size_t page_size = default_page_size;
  // Absent or null keeps 20; zero, negative, fractional or text values are refused, and a value
  // beyond size_t is clamped to its maximum.
  if (auto it = request.find("page_size"); it != request.end() && !it->is_null()) {
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() == 0) {
      return invalid("\"page_size\" must be a positive whole number");
    }
    page_size = static_cast<std::size_t>(
        std::min<std::uint64_t>(it->get<std::uint64_t>(), std::numeric_limits<std::size_t>::max()));
  }
  std::optional<SearchCursor> cursor;
  if (auto it = request.find("cursor"); it != request.end() && !it->is_null()) {
    cursor = cursor_from(*it);
    if (!cursor) return invalid("\"cursor\" must hold a generation and an offset");
  }
  const std::shared_ptr<SearchProvider> provider = root.search_provider();
  if (!provider) return suite_error(zarn_actions::not_found, "this application offers no search");
  auto page = provider->query_page(*query, cursor, page_size, page_limit);
  if (!page) return suite_error(zarn_actions::execution_failed, page.error());
  nlohmann::json hits = nlohmann::json::array();
  for (const SearchHit& hit : page->hits) hits.push_back(hit_json(hit));
  nlohmann::json next = nullptr;
  // next is null on the last page; otherwise it carries the cursor the client sends back for the
  // following page.
  if (page->next) next = {{"generation", page->next->generation}, {"offset", page->next->offset}};
  return {{"ok", true},
          {"provider", provider->name()},
          {"hits", std::move(hits)},
          {"next", std::move(next)}};
}

}  // namespace

SuiteRequests::SuiteRequests(std::string app_id, std::chrono::milliseconds timeout)
    : app_id_(std::move(app_id)), timeout_(timeout) {}

nlohmann::json SuiteRequests::invoke(std::uint64_t connection, const nlohmann::json& request,
                                     Widget& root, SyncContext& ctx, bool& waiting) {
  const auto address = text_field(request, "address");
  const auto action_name = text_field(request, "action");
  if (!address || !action_name) return invalid("\"address\" and \"action\" must be texts");
  nlohmann::json arguments = nlohmann::json::object();
  if (auto it = request.find("arguments"); it != request.end() && !it->is_null()) {
    if (!it->is_object()) return invalid("\"arguments\" must be a JSON object");
    arguments = *it;
  }
  const auto found = root.resource_lookup(*address);
  if (!found) return suite_error(zarn_actions::not_found, "no resource " + *address);
  const zarn_actions::ActionSpec* spec = found->action(*action_name);
  if (!spec) {
    return suite_error(zarn_actions::not_found,
                       "no action \"" + *action_name + "\" on " + *address);
  }
  auto payload = zarn_actions::bind_arguments(*spec, arguments);
  if (!payload) return error_of(payload.error());

  // Types the action registry knows are applied to the document at once and answered with ok;
  // nothing is left pending.
  if (ctx.actions && ctx.actions->registry().has_type(payload->type)) {
    if (!ctx.document) {
      return suite_error(zarn_actions::unavailable, "no document to apply the action to");
    }
    zarn_actions::ActionContext caller;
    // The caller context names the client when it gave a non-empty name, cut to 128 bytes, and
    // otherwise stays default; the application's own id is added through enriched_by.
    if (auto client = text_field(request, "client"); client && !client->empty()) {
      caller = zarn_actions::ActionContext::for_app(client->substr(0, max_client_name));
    }
    caller.detail = *address + "#" + *action_name;
    const auto context = caller.enriched_by(zarn_actions::ActionContext::for_app(app_id_));
    auto done = ctx.actions->dispatch_with_context(
        zarn_actions::ActionHostRecord{std::string(origin)}, *ctx.document, *payload, context);
    if (!done) return error_of(done.error());
    return {{"ok", true}};
  }

  // Other payloads must be of a type the widget declares, else unknown_type.
  const auto declared = root.declared_operation_types();
  if (std::find(declared.begin(), declared.end(), payload->type) == declared.end()) {
    return suite_error(zarn_actions::unknown_type,
                       "nothing here carries out \"" + payload->type + "\"");
  }
  // Ids run suite-1, suite-2, … within one SuiteRequests, and key pending_.
  Invocation inv{"suite-" + std::to_string(next_invocation_++), payload->type, payload->value};
  // The mutable path gets the first try; only when it declines is the plain one offered, and
  // declining both gives not_handled.
  if (!root.begin_mutable_invocation(inv, ctx) && !root.begin_invocation(inv)) {
    return suite_error(suite_not_handled, "not handled");
  }
  // A result ready straight away is answered now and never enters pending_.
  if (auto ready = root.invocation_result(inv.id)) return outcome_answer(*ready);
  nlohmann::json request_id = nullptr;
  if (auto it = request.find("id"); it != request.end()) request_id = *it;
  // The deadline counts from the context's clock, 60 s by default; the request id is kept for the
  // later answer, since answer() returns none here and adds no id.
  pending_[inv.id] = Pending{connection, std::move(request_id), ctx.now + timeout_};
  waiting = true;
  return nullptr;
}

std::optional<nlohmann::json> SuiteRequests::answer(std::uint64_t connection,
                                                    const nlohmann::json& request, Widget& root,
                                                    SyncContext& ctx) {
  nlohmann::json out;
  const auto op = text_field(request, "op");
  if (!op) {
    out = suite_error(suite_invalid_request, "the request names no \"op\"");
  } else if (*op == "resources") {
    out = resources(root);
  } else if (*op == "resource") {
    out = resource(request, root);
  } else if (*op == "search") {
    out = search(request, root);
  } else if (*op == "invoke") {
    bool waiting = false;
    out = invoke(connection, request, root, ctx, waiting);
    // Nothing goes to the socket now; poll_pending sends the answer later on this connection.
    if (waiting) return std::nullopt;
  } else {
    out = suite_error(suite_invalid_request, "unknown op \"" + *op + "\"");
  }
  // Any id value is copied back, whatever its JSON type.
  if (auto it = request.find("id"); it != request.end()) out["id"] = *it;
  return out;
}

bool SuiteRequests::poll_pending(SuiteSocket& socket, Widget& root, Instant now) {
  bool any = false;
  for (auto it = pending_.begin(); it != pending_.end();) {
    const std::string& id = it->first;
    const Pending& p = it->second;
    std::optional<nlohmann::json> out;
    // A ready result wins over a passed deadline, so a result found late is still delivered.
    if (auto ready = root.invocation_result(id)) {
      out = outcome_answer(*ready);
    } else if (now >= p.deadline) {
      // An overdue invocation is cancelled on the widget before the timeout answer goes out.
      root.cancel_invocation(id);
      out = suite_error(suite_timed_out, "the application did not answer in time");
    }
    if (!out) {
      ++it;
      continue;
    }
    if (!p.request_id.is_null()) (*out)["id"] = p.request_id;
    socket.answer(p.connection, *out);
    // erase returns the next element, keeping the walk valid while entries are removed.
    it = pending_.erase(it);
    any = true;
  }
  return any;
}

bool SuiteRequests::serve(SuiteSocket& socket, Widget& root, SyncContext& ctx) {
  SuiteInbox inbox = socket.take();
  bool any = !inbox.requests.empty();
  for (const SuiteRequest& r : inbox.requests) {
    if (auto out = answer(r.connection, r.body, root, ctx)) socket.answer(r.connection, *out);
  }
  // Hang-ups are handled after the inbox, so an invocation started this round by a client that
  // already left is cancelled too, without an answer.
  for (std::uint64_t gone : inbox.hang_ups) {
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second.connection != gone) {
        ++it;
        continue;
      }
      root.cancel_invocation(it->first);
      it = pending_.erase(it);
      any = true;
    }
  }
  // True also when only a pending answer went out, so the host lays out and draws again.
  if (poll_pending(socket, root, ctx.now)) any = true;
  return any;
}

}  // namespace zarn_ui
