#pragma once
// The host's side of dispatch: every typed action runs through the registry
// with the document's state recorded before and after, so the suite sees one
// report per action (who, what type, whether it changed the document).

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "zarn_actions/registry.h"

namespace zarn_actions {

// What the host may attach to an application's dispatches (e.g. the suite
// session that asked); applications only pass it along.
struct ActionHostRecord {
  std::string origin;
  bool operator==(const ActionHostRecord&) const = default;
};

struct ActionReport {
  std::string type;
  std::string app_id;
  std::optional<std::string> origin;  // from the host record
  bool changed = false;               // the document's version moved
  bool ok = false;
  std::string error;  // the failure's message when not ok
};

class ActionHost {
 public:
  explicit ActionHost(ActionRegistry& registry) : registry_(registry) {}

  ActionRegistry& registry() { return registry_; }
  const ActionRegistry& registry() const { return registry_; }

  std::expected<void, ActionError> dispatch_with_context(
      const std::optional<ActionHostRecord>& record, ::persist::Document& document,
      const TypedPayload& payload, const ActionContext& context);

  // The reports of the last dispatches, oldest first (at most 256 kept).
  [[nodiscard]] const std::vector<ActionReport>& reports() const { return reports_; }

 private:
  // Before/after around the registry's dispatch.
  // Before/after around the registry's dispatch; `before` is the document's
  // encoded version.
  ActionReport typed_action_before(const std::optional<ActionHostRecord>& record,
                                   const TypedPayload& payload, const ActionContext& context) const;
  void report_typed_action(ActionReport report, const std::string& before,
                           const ::persist::Document& document,
                           const std::expected<void, ActionError>& outcome);

  ActionRegistry& registry_;
  std::vector<ActionReport> reports_;
};

}  // namespace zarn_actions
