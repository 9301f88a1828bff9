#pragma once
// The action registry: action types and their executors, and dispatch of a
// typed value to its type's executor with the replicated document and a
// context saying who acted.

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "zarn_actions/action_spec.h"

namespace persist {
class Document;
}

namespace zarn_actions {

// "org.zarn.Mail" → "Mail", "mail-verify" → "Mail verify": the last dotted
// part, dashes and underscores as spaces, the first letter capitalised.
[[nodiscard]] std::string humanize_identifier(std::string_view identifier);

// Who dispatches, for reports and executors.
struct ActionContext {
  std::string app_id;
  std::string display_name;
  std::optional<std::string> detail;  // e.g. the control or resource acted on

  [[nodiscard]] static ActionContext for_app(std::string app_id) {
    ActionContext c;
    c.display_name = humanize_identifier(app_id);
    c.app_id = std::move(app_id);
    return c;
  }
  // This context with the other's fields filled in where this has none.
  [[nodiscard]] ActionContext enriched_by(const ActionContext& other) const;
};

// Applies a value of its type to the replicated document; a refusal or
// failure comes back as an ActionError.
using Executor = std::function<std::expected<void, ActionError>(
    const nlohmann::json& value, ::persist::Document& document, const ActionContext& context)>;

class ActionRegistry {
 public:
  // Registers (or replaces) the executor of a type.
  void register_type(std::string type, Executor executor);
  [[nodiscard]] bool has_type(std::string_view type) const;

  // Runs the payload's executor; `unknown_type` when none is registered.
  std::expected<void, ActionError> dispatch_by(const TypedPayload& payload,
                                               ::persist::Document& document) const;
  std::expected<void, ActionError> dispatch_by_with_context(const TypedPayload& payload,
                                                            ::persist::Document& document,
                                                            const ActionContext& context) const;

 private:
  std::map<std::string, Executor, std::less<>> executors_;
};

}  // namespace zarn_actions
