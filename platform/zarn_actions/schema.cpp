// Parameter limits and binding arguments into an action's payload.
#include <cstdint>
#include <string>

#include "zarn_actions/action_spec.h"

namespace zarn_actions {
namespace {

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). For example, "é" is the two
// bytes 0xC3 0xA9, and only the first is counted, so n is 1.
std::size_t characters(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// An unrecognised type name fails every value, so a schema with an unknown "type" refuses any
// argument. "number" accepts integers as well, while "integer" accepts only JSON integers.
bool has_type(const nlohmann::json& value, std::string_view type) {
  if (type == "string") return value.is_string();
  if (type == "boolean") return value.is_boolean();
  if (type == "integer") return value.is_number_integer();
  if (type == "number") return value.is_number();
  if (type == "array") return value.is_array();
  if (type == "object") return value.is_object();
  if (type == "null") return value.is_null();
  return false;
}

// A limit that is missing, not an integer, or negative gives nullopt, which means no limit is
// applied.
std::optional<std::size_t> count_of(const nlohmann::json& schema, const char* key) {
  const auto it = schema.find(key);
  if (it == schema.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0) {
    return std::nullopt;
  }
  return it->get<std::size_t>();
}

// Example: plural(1, "item") gives "1 item" and plural(3, "item") gives "3 items".
std::string plural(std::size_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace

// A schema that is not an object imposes nothing. Checks run in the order type, enum, array
// limits, string limits, and only the first broken limit is reported.
std::optional<std::string> check_schema(const nlohmann::json& schema, const nlohmann::json& value) {
  if (!schema.is_object()) return std::nullopt;
  if (const auto t = schema.find("type"); t != schema.end() && t->is_string()) {
    if (!has_type(value, t->get<std::string>())) {
      return "must be of type " + t->get<std::string>();
    }
  }
  if (const auto e = schema.find("enum"); e != schema.end() && e->is_array()) {
    bool found = false;
    // Options are compared with JSON equality; once a match is found, found stays true.
    for (const auto& option : *e) found = found || option == value;
    if (!found) return "is not one of the allowed values";
  }
  if (value.is_array()) {
    if (const auto min = count_of(schema, "minItems"); min && value.size() < *min) {
      return "must hold at least " + plural(*min, "item");
    }
    if (const auto max = count_of(schema, "maxItems"); max && value.size() > *max) {
      return "must hold at most " + plural(*max, "item");
    }
    // The item schema is applied recursively, and the message names the index, as in "item 2 must
    // be of type string".
    if (const auto items = schema.find("items"); items != schema.end()) {
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (auto why = check_schema(*items, value[i]))
          return "item " + std::to_string(i) + " " + *why;
      }
    }
  }
  // Lengths are counted in code points, not bytes, so a limit of 3 accepts "été", which is five
  // bytes.
  if (value.is_string()) {
    const std::size_t n = characters(value.get_ref<const std::string&>());
    if (const auto min = count_of(schema, "minLength"); min && n < *min) {
      return "must be at least " + plural(*min, "character") + " long";
    }
    if (const auto max = count_of(schema, "maxLength"); max && n > *max) {
      return "must be at most " + plural(*max, "character") + " long";
    }
  }
  return std::nullopt;
}

std::expected<TypedPayload, ActionError> bind_arguments(const ActionSpec& spec,
                                                        const nlohmann::json& arguments) {
  const auto refuse = [](std::string message) {
    return std::unexpected(ActionError{std::string(invalid_arguments), std::move(message)});
  };
  // Availability is checked first, so an unavailable action is refused whatever the arguments are.
  if (!spec.availability.available) {
    return std::unexpected(ActionError{std::string(unavailable), spec.availability.reason_text});
  }
  // Null arguments are treated as if none were given; only required parameters can then fail.
  if (!arguments.is_null() && !arguments.is_object()) {
    return refuse("arguments must be a JSON object keyed by parameter name");
  }
  // The spec's payload is copied, so binding never changes the spec itself.
  TypedPayload payload = spec.payload;
  if (arguments.is_object()) {
    // Unknown names are refused before any value is checked against its schema.
    for (const auto& [name, _] : arguments.items()) {
      bool known = false;
      for (const ActionParam& p : spec.params) known = known || p.name == name;
      if (!known) return refuse("\"" + name + "\" is not a parameter of \"" + spec.name + "\"");
    }
  }
  // Parameters are bound in spec order, and the first failure is returned. An optional parameter
  // left out leaves the payload's value untouched at its target.
  for (const ActionParam& p : spec.params) {
    const bool given = arguments.is_object() && arguments.contains(p.name);
    if (!given) {
      if (p.required) return refuse("parameter \"" + p.name + "\" is required");
      continue;
    }
    const nlohmann::json& value = arguments.at(p.name);
    if (auto why = check_schema(p.schema, value)) {
      return refuse("parameter \"" + p.name + "\" " + *why);
    }
    try {
      // Writing through the pointer creates missing objects along the path. An empty target
      // replaces the whole value. A later parameter with the same target overwrites an earlier
      // one. A malformed pointer, or one that cannot be placed in the value, throws, and this is
      // reported as a refusal.
      payload.value[nlohmann::json::json_pointer(p.target)] = value;
    } catch (const nlohmann::json::exception&) {
      return refuse("parameter \"" + p.name + "\" has no place in the action");
    }
  }
  return payload;
}

}  // namespace zarn_actions
