#pragma once
// What an application offers the suite: resources (addressable things, in a
// tree) and the actions each offers, with their parameters, availability,
// contracts and the typed value an invocation carries.
//
//   errors ............ ActionError and the codes every registry uses
//   payloads .......... TypedPayload (a type name and its JSON value)
//   addresses ......... ActionAddress ("resource#action")
//   parameters ........ ActionParam (JSON-schema limits, where the argument goes)
//   specs ............. Availability, Contract, ActionSpec
//   resources ......... Resource (with_action, with_child, find, action)

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_actions {

// Codes of refusals and failures.
inline constexpr std::string_view invalid_arguments = "zarn.invalid_arguments";
inline constexpr std::string_view not_found = "zarn.not_found";
inline constexpr std::string_view unavailable = "zarn.unavailable";
inline constexpr std::string_view unknown_type = "zarn.unknown_type";
inline constexpr std::string_view execution_failed = "zarn.execution_failed";

struct ActionError {
  std::string code;
  std::string message;
  bool operator==(const ActionError&) const = default;
};

// A typed value: an action of a registered type, or an operation the
// application itself carries out.
struct TypedPayload {
  std::string type;  // "mail.action", "mail.operation"
  nlohmann::json value;
  bool operator==(const TypedPayload&) const = default;
};

// One action of one resource.
struct ActionAddress {
  std::string resource;  // "mail.message:…"
  std::string action;    // "star"
  // "resource#action"; the resource part may hold any character but '#'.
  [[nodiscard]] std::string encode() const;
  [[nodiscard]] static std::expected<ActionAddress, ActionError> decode(std::string_view text);
  bool operator==(const ActionAddress&) const = default;
};

struct ActionParam {
  std::string name;
  std::string description;
  std::optional<std::string> placeholder;
  // JSON-schema limits on the argument (type, minItems, maxItems, items,
  // minLength, maxLength); checked by check_schema.
  nlohmann::json schema = nlohmann::json{{"type", "string"}};
  // Where the argument is placed in the payload's value (a JSON pointer).
  std::string target;
  bool required = true;

  [[nodiscard]] static ActionParam with_schema(std::string name, std::string description,
                                               nlohmann::json schema, std::string target);
  ActionParam& with_placeholder(std::string text) {
    placeholder = std::move(text);
    return *this;
  }
};

// Whether an action can run now; when not, a reason code and a sentence.
struct Availability {
  bool available = true;
  std::string reason_code;
  std::string reason_text;
  [[nodiscard]] static Availability unavailable_because(std::string code, std::string text) {
    return {false, std::move(code), std::move(text)};
  }
  bool operator==(const Availability&) const = default;
};

// What running an action does beyond the application's own data.
struct Contract {
  std::vector<std::string> effects;          // "network", "file-save"
  std::optional<std::string> produces_kind;  // the kind of resource it produces
  std::optional<std::string> produces_sort;
  std::optional<std::string> sensitivity;  // "device-local-sensitive"
  bool operator==(const Contract&) const = default;
};

struct ActionSpec {
  std::string name;
  std::string title;
  std::optional<std::string> description;
  std::vector<ActionParam> params;
  bool is_destructive = false;
  std::optional<Contract> contract;
  Availability availability;
  TypedPayload payload;  // what an invocation carries, before its arguments

  ActionSpec() = default;
  ActionSpec(std::string n, std::string t, TypedPayload p)
      : name(std::move(n)), title(std::move(t)), payload(std::move(p)) {}

  ActionSpec& destructive(bool on = true) {
    is_destructive = on;
    return *this;
  }
  ActionSpec& with_contract(Contract c) {
    contract = std::move(c);
    return *this;
  }
  ActionSpec& with_param(ActionParam p) {
    params.push_back(std::move(p));
    return *this;
  }
  ActionSpec& with_description(std::string text) {
    description = std::move(text);
    return *this;
  }
  ActionSpec& with_availability(Availability a) {
    availability = std::move(a);
    return *this;
  }
};

struct Resource {
  std::string address;
  std::string kind;
  std::string label;
  std::vector<ActionSpec> actions;
  std::vector<Resource> children;

  Resource() = default;
  Resource(std::string a, std::string k, std::string l)
      : address(std::move(a)), kind(std::move(k)), label(std::move(l)) {}

  Resource& with_action(ActionSpec spec) {
    actions.push_back(std::move(spec));
    return *this;
  }
  Resource& with_child(Resource child) {
    children.push_back(std::move(child));
    return *this;
  }
  // Depth-first search by address (this resource included).
  [[nodiscard]] const Resource* find(std::string_view resource_address) const;
  [[nodiscard]] const ActionSpec* action(std::string_view action_name) const;
  // This resource alone, without its children.
  [[nodiscard]] Resource alone() const;
};

// The argument of every parameter checked against its schema and placed into
// a copy of the spec's payload. `arguments` is a JSON object keyed by
// parameter name; a missing required one, an unknown one, or one outside its
// schema is refused with `invalid_arguments` naming the parameter. An
// unavailable action is refused with `unavailable` and its reason text.
[[nodiscard]] std::expected<TypedPayload, ActionError> bind_arguments(
    const ActionSpec& spec, const nlohmann::json& arguments);

// Whether `value` meets the schema's limits: none, or a sentence saying which
// limit it breaks. Understands "type" (string, boolean, integer, number,
// array, object), "minItems", "maxItems", "items", "minLength", "maxLength"
// (in characters) and "enum".
[[nodiscard]] std::optional<std::string> check_schema(const nlohmann::json& schema,
                                                      const nlohmann::json& value);

// JSON forms for callers outside the process.
[[nodiscard]] nlohmann::json to_json(const ActionSpec& spec);
[[nodiscard]] nlohmann::json to_json(const Resource& resource);  // with its children

}  // namespace zarn_actions
