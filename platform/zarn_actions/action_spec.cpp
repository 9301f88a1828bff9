/*
 * Implements the action model's addresses, resource-tree lookups and JSON forms. An address is
 * split at its last '#'. Resource::find walks the tree depth first and returns the first match, so
 * with duplicate addresses the one nearest the root and earliest among siblings wins. The to_json
 * overloads nest: a resource's form holds the form of each of its actions and, recursively, of
 * each child.
 */
#include "zarn_actions/action_spec.h"

namespace zarn_actions {

std::string ActionAddress::encode() const {
  return resource + "#" + action;
}

// Splitting at the last '#' means "a#b#c" decodes to resource "a#b" and action "c". The address is
// refused when there is no '#' or when either side is empty, as in "#star" (hash is 0) or
// "mail:1#" (hash + 1 equals the size).
std::expected<ActionAddress, ActionError> ActionAddress::decode(std::string_view text) {
  const auto hash = text.rfind('#');
  if (hash == std::string_view::npos || hash == 0 || hash + 1 == text.size()) {
    return std::unexpected(
        ActionError{std::string(invalid_arguments), "an action address is \"resource#action\""});
  }
  // Example: "mail.message:7#star" gives resource "mail.message:7" and action "star".
  return ActionAddress{std::string(text.substr(0, hash)), std::string(text.substr(hash + 1))};
}

ActionParam ActionParam::with_schema(std::string name, std::string description,
                                     nlohmann::json schema, std::string target) {
  ActionParam p;
  p.name = std::move(name);
  p.description = std::move(description);
  p.schema = std::move(schema);
  p.target = std::move(target);
  return p;
}

// The returned pointer points into this tree's vectors, so adding actions or children to the tree
// afterwards may leave it dangling.
const Resource* Resource::find(std::string_view resource_address) const {
  if (address == resource_address) return this;
  for (const Resource& child : children) {
    if (const Resource* hit = child.find(resource_address)) return hit;
  }
  return nullptr;
}

// Linear scan in declaration order; if two specs share a name, the first one wins.
const ActionSpec* Resource::action(std::string_view action_name) const {
  for (const ActionSpec& spec : actions) {
    if (spec.name == action_name) return &spec;
  }
  return nullptr;
}

// Copies address, kind, label and actions; the copy's children stay empty.
Resource Resource::alone() const {
  Resource r(address, kind, label);
  r.actions = actions;
  return r;
}

// Absent optional fields are left out rather than written as null. "reason" appears only for an
// unavailable action, "params" only when there are any. A parameter's target is not exported.
nlohmann::json to_json(const ActionSpec& spec) {
  nlohmann::json j = {{"name", spec.name}, {"title", spec.title}};
  if (spec.description) j["description"] = *spec.description;
  j["destructive"] = spec.is_destructive;
  j["available"] = spec.availability.available;
  if (!spec.availability.available) {
    j["reason"] = {{"code", spec.availability.reason_code},
                   {"text", spec.availability.reason_text}};
  }
  if (!spec.params.empty()) {
    nlohmann::json params = nlohmann::json::array();
    for (const ActionParam& p : spec.params) {
      nlohmann::json pj = {{"name", p.name},
                           {"description", p.description},
                           {"schema", p.schema},
                           {"required", p.required}};
      if (p.placeholder) pj["placeholder"] = *p.placeholder;
      params.push_back(std::move(pj));
    }
    j["params"] = std::move(params);
  }
  if (spec.contract) {
    const Contract& c = *spec.contract;
    nlohmann::json cj = {{"effects", c.effects}};
    if (c.produces_kind) cj["produces_kind"] = *c.produces_kind;
    if (c.produces_sort) cj["produces_sort"] = *c.produces_sort;
    if (c.sensitivity) cj["sensitivity"] = *c.sensitivity;
    j["contract"] = std::move(cj);
  }
  // Always present: the payload as the spec holds it, before any arguments are bound into it.
  j["carries"] = {{"type", spec.payload.type}, {"value", spec.payload.value}};
  return j;
}

// The "children" key is left out when there are none, and each child is converted recursively.
nlohmann::json to_json(const Resource& resource) {
  nlohmann::json actions = nlohmann::json::array();
  for (const ActionSpec& spec : resource.actions) actions.push_back(to_json(spec));
  nlohmann::json j = {{"address", resource.address},
                      {"kind", resource.kind},
                      {"label", resource.label},
                      {"actions", std::move(actions)}};
  if (!resource.children.empty()) {
    nlohmann::json children = nlohmann::json::array();
    for (const Resource& child : resource.children) children.push_back(to_json(child));
    j["children"] = std::move(children);
  }
  return j;
}

}  // namespace zarn_actions
