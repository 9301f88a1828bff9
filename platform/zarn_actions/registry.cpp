/*
 * Maps payload type names to executors and sends each typed value to its type's executor, along
 * with the document and a context saying who acted. It also turns identifiers into readable names
 * for that context.
 */
#include "zarn_actions/registry.h"

#include <cctype>

namespace zarn_actions {

// Only the first byte is upper-cased and the case of the rest is kept; for example, "a.b_c"
// becomes "B c". An identifier that ends in '.' gives an empty string.
std::string humanize_identifier(std::string_view identifier) {
  if (const auto dot = identifier.rfind('.'); dot != std::string_view::npos) {
    identifier.remove_prefix(dot + 1);
  }
  std::string out;
  for (char c : identifier) out.push_back(c == '-' || c == '_' ? ' ' : c);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// This context's own values win. Empty strings count as missing for app_id and display_name, and
// detail is taken from the other context only when this one has none.
ActionContext ActionContext::enriched_by(const ActionContext& other) const {
  ActionContext c = *this;
  if (c.app_id.empty()) c.app_id = other.app_id;
  if (c.display_name.empty()) c.display_name = other.display_name;
  if (!c.detail) c.detail = other.detail;
  return c;
}

// insert_or_assign replaces any executor already registered for the same type.
void ActionRegistry::register_type(std::string type, Executor executor) {
  executors_.insert_or_assign(std::move(type), std::move(executor));
}

// The std::less<> comparator lets this lookup use the string_view without building a std::string.
bool ActionRegistry::has_type(std::string_view type) const {
  return executors_.contains(type);
}

std::expected<void, ActionError> ActionRegistry::dispatch_by(const TypedPayload& payload,
                                                             ::persist::Document& document) const {
  // Dispatching without a context gives the executor an empty one.
  return dispatch_by_with_context(payload, document, ActionContext{});
}

std::expected<void, ActionError> ActionRegistry::dispatch_by_with_context(
    const TypedPayload& payload, ::persist::Document& document,
    const ActionContext& context) const {
  const auto it = executors_.find(payload.type);
  if (it == executors_.end()) {
    return std::unexpected(
        ActionError{std::string(unknown_type), "no executor for \"" + payload.type + "\""});
  }
  // The executor's result, success or error, is returned unchanged.
  return it->second(payload.value, document, context);
}

}  // namespace zarn_actions
