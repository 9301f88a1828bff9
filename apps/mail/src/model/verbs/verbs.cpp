/*
 * Converts MailAction and MailOperation variants to and from externally tagged JSON: {"Name":
 * {fields}} for variants with fields, and a bare "Name" string for those without. Encoding looks
 * up a variant's name by its variant index and builds its field object. Decoding runs
 * parse_strict, then split_tag, then checks the name and the field object, then reads the fields
 * with the json_read helpers. Each failure comes back as one error text, with no partial value.
 * UUID fields are checked by is_uuid_text and lower-cased on the way in.
 */
#include "model/verbs/verbs.h"

#include <array>
#include <cctype>

#include "text_codec/ascii.h"
#include "text_codec/json_read.h"

namespace mail {
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// name() indexes this array by MailAction::value.index(), so the names must follow the order of
// the variant's alternatives.
constexpr std::array<std::string_view, 11> action_names{
    "SetRead",      "SetStarred",   "Move",         "Purge",     "AddLabel",    "RemoveLabel",
    "CreateFolder", "RenameFolder", "DeleteFolder", "SaveDraft", "DiscardDraft"};

// Indexed by MailOperation::value.index() in the same way, so the order must match that variant's
// alternatives.
constexpr std::array<std::string_view, 13> operation_names{
    "ComposeNew",    "RefreshCurrentFolder", "RevealFolder",   "RevealAccount",
    "RevealMessage", "InspectMessage",       "Reply",          "ReplyAll",
    "Forward",       "RevealDraft",          "SaveAttachment", "PrepareCalendarInvitation",
    "ComposeLink"};

// Builds the list of every accepted name, e.g. "Foo" gives "unknown variant `Foo`, expected one of
// `SetRead`, `SetStarred`, …" through the last name.
template <std::size_t N>
std::string unknown_variant(std::string_view name, const std::array<std::string_view, N>& names) {
  std::string out = "unknown variant `" + std::string(name) + "`, expected one of ";
  for (std::size_t i = 0; i < N; ++i) {
    if (i) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

ordered_json ids_json(const std::vector<std::string>& ids) {
  ordered_json a = ordered_json::array();
  for (const auto& id : ids) a.push_back(id);
  return a;
}

// Externally tagged: {"Name": fields}.
ordered_json tagged(std::string_view name, ordered_json fields) {
  ordered_json j = ordered_json::object();
  j[std::string(name)] = std::move(fields);
  return j;
}

// Takes the string by value so the caller's moved string can be lowered and returned without
// another copy at the call site.
std::string lower_ascii(std::string s) {
  return text_codec::to_lower(s);
}

// A missing key or a non-string value returns get_string's own error unchanged. A valid UUID comes
// back lower-cased, so "ABCD…" and "abcd…" decode to the same text.
std::expected<std::string, std::string> get_uuid(const json& obj, std::string_view key) {
  auto s = text_codec::json_read::get_string(obj, key);
  if (!s) return s;
  if (!is_uuid_text(*s)) {
    return std::unexpected("invalid value: " + text_codec::json_read::describe(json(*s)) +
                           ", expected a hyphenated UUID");
  }
  return lower_ascii(std::move(*s));
}

// An empty array is accepted, and repeats are kept. The first element that is not a string, or not
// a hyphenated UUID, fails the whole list.
std::expected<std::vector<std::string>, std::string> get_ids(const json& obj) {
  if (!obj.is_object()) return std::unexpected(text_codec::json_read::invalid_type(obj, "a map"));
  auto it = obj.find("ids");
  if (it == obj.end()) return std::unexpected(text_codec::json_read::missing_field("ids"));
  if (!it->is_array())
    return std::unexpected(text_codec::json_read::invalid_type(*it, "a sequence"));
  std::vector<std::string> ids;
  ids.reserve(it->size());
  for (const auto& v : *it) {
    auto s = text_codec::json_read::as_string(v);
    if (!s) return std::unexpected(s.error());
    if (!is_uuid_text(*s)) {
      return std::unexpected("invalid value: " + text_codec::json_read::describe(v) +
                             ", expected a hyphenated UUID");
    }
    ids.push_back(lower_ascii(std::move(*s)));
  }
  return ids;
}

// Splits an externally tagged value into its variant name and field value;
// a bare string is a variant without fields (the value is null).
struct Tagged {
  // The variant name, taken from the bare string or the object's single key.
  std::string name;
  // Points into the JSON passed to split_tag, so that JSON must outlive the Tagged.
  const json* fields = nullptr;  // null for the bare-string form
};

// An object with zero or two keys fails: {"Move":{…},"Purge":{…}} gives "invalid length 2,
// expected a map with a single key (enum MailAction)". Numbers, arrays and null fail with an
// invalid-type error naming `expected`.
std::expected<Tagged, std::string> split_tag(const json& j, std::string_view expected) {
  if (j.is_string()) return Tagged{j.get<std::string>(), nullptr};
  if (j.is_object()) {
    if (j.size() != 1) {
      return std::unexpected("invalid length " + std::to_string(j.size()) +
                             ", expected a map with a single key (" + std::string(expected) + ")");
    }
    return Tagged{j.begin().key(), &j.begin().value()};
  }
  return std::unexpected(text_codec::json_read::invalid_type(j, expected));
}

// A bare string and {"Name": null} both count as a variant without fields.
bool is_unit(const Tagged& t) {
  return t.fields == nullptr || t.fields->is_null();
}

std::string expected_struct(std::string_view name) {
  return "invalid type: unit variant, expected struct variant " + std::string(name);
}

// A bare "Move" fails with "invalid type: unit variant, expected struct variant MailAction::Move".
// A field value that is not an object fails as an invalid type.
std::expected<void, std::string> needs_fields(const Tagged& t, std::string_view owner) {
  if (t.fields == nullptr)
    return std::unexpected(expected_struct(std::string(owner) + "::" + t.name));
  if (!t.fields->is_object()) {
    return std::unexpected(text_codec::json_read::invalid_type(
        *t.fields, "struct variant " + std::string(owner) + "::" + t.name));
  }
  return {};
}

// An empty object {} is not null, so {"DiscardDraft": {}} is rejected here.
template <class T>
std::expected<T, std::string> unit_only(const Tagged& t, std::string_view owner) {
  if (!is_unit(t)) {
    return std::unexpected(text_codec::json_read::invalid_type(
        *t.fields, "unit variant " + std::string(owner) + "::" + t.name));
  }
  return T{};
}

}  // namespace

bool is_mail_action_name(std::string_view name) {
  for (auto a : action_names) {
    if (a == name) return true;
  }
  return false;
}

bool is_mail_operation_name(std::string_view name) {
  for (auto o : operation_names) {
    if (o == name) return true;
  }
  return false;
}

// Only the shape is checked: length 36, hyphens at 8, 13, 18 and 23, and hex digits of either case
// elsewhere. Version bits are not checked.
bool is_uuid_text(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash) {
      if (s[i] != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(s[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view MailAction::name() const {
  return action_names[value.index()];
}
std::string_view MailOperation::name() const {
  return operation_names[value.index()];
}

// Only DiscardDraft is written as a bare string; each other action becomes a one-key object
// holding its fields.
ordered_json mail_action_to_json(const MailAction& action) {
  const std::string_view name = action.name();
  return std::visit(
      [&](const auto& v) -> ordered_json {
        using T = std::decay_t<decltype(v)>;
        ordered_json f = ordered_json::object();
        if constexpr (std::is_same_v<T, MailAction::SetRead>) {
          f["ids"] = ids_json(v.ids);
          f["read"] = v.read;
        } else if constexpr (std::is_same_v<T, MailAction::SetStarred>) {
          f["ids"] = ids_json(v.ids);
          f["starred"] = v.starred;
        } else if constexpr (std::is_same_v<T, MailAction::Move>) {
          f["ids"] = ids_json(v.ids);
          f["folder"] = v.folder;
        } else if constexpr (std::is_same_v<T, MailAction::Purge>) {
          f["ids"] = ids_json(v.ids);
        } else if constexpr (std::is_same_v<T, MailAction::AddLabel> ||
                             std::is_same_v<T, MailAction::RemoveLabel>) {
          f["ids"] = ids_json(v.ids);
          f["label"] = v.label;
        } else if constexpr (std::is_same_v<T, MailAction::CreateFolder> ||
                             std::is_same_v<T, MailAction::RenameFolder>) {
          f["id"] = v.id;
          f["name"] = v.name;
        } else if constexpr (std::is_same_v<T, MailAction::DeleteFolder>) {
          f["id"] = v.id;
        } else if constexpr (std::is_same_v<T, MailAction::SaveDraft>) {
          // A draft's fields are the draft's own JSON, placed directly under "SaveDraft".
          f = draft_to_json(v.draft);
        } else {
          static_assert(std::is_same_v<T, MailAction::DiscardDraft>);
          return ordered_json(std::string(name));
        }
        return tagged(name, std::move(f));
      },
      action.value);
}

// ComposeNew, RefreshCurrentFolder and RevealDraft are written as bare strings.
ordered_json mail_operation_to_json(const MailOperation& operation) {
  const std::string_view name = operation.name();
  return std::visit(
      [&](const auto& v) -> ordered_json {
        using T = std::decay_t<decltype(v)>;
        ordered_json f = ordered_json::object();
        if constexpr (std::is_same_v<T, MailOperation::ComposeNew> ||
                      std::is_same_v<T, MailOperation::RefreshCurrentFolder> ||
                      std::is_same_v<T, MailOperation::RevealDraft>) {
          return ordered_json(std::string(name));
        } else if constexpr (std::is_same_v<T, MailOperation::RevealFolder>) {
          f["folder"] = v.folder;
        } else if constexpr (std::is_same_v<T, MailOperation::SaveAttachment>) {
          f["message_id"] = v.message_id;
          f["index"] = v.index;
        } else if constexpr (std::is_same_v<T, MailOperation::PrepareCalendarInvitation>) {
          f["to"] = v.to;
          f["subject"] = v.subject;
          f["body"] = v.body;
          f["calendar_ics"] = v.calendar_ics;
        } else if constexpr (std::is_same_v<T, MailOperation::ComposeLink>) {
          f["link"] = v.link;
        } else {
          // Every other alternative is written with its `id` alone.
          f["id"] = v.id;
        }
        return tagged(name, std::move(f));
      },
      operation.value);
}

// Texts held in std::string may not be valid UTF-8; the replacement character
// stands in for invalid bytes so that encoding never fails.
std::string encode_mail_action(const MailAction& action) {
  return mail_action_to_json(action).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string encode_mail_operation(const MailOperation& operation) {
  return mail_operation_to_json(operation).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Keys other than the ones read here are not looked at, so extra fields in the input are ignored.
std::expected<MailAction, std::string> mail_action_from_json(const json& j) {
  auto t = split_tag(j, "enum MailAction");
  if (!t) return std::unexpected(t.error());
  const std::string& n = t->name;
  auto fail = [](std::string e) {
    return std::expected<MailAction, std::string>(std::unexpected(std::move(e)));
  };

  // DiscardDraft is the only action without fields, so it is handled before needs_fields, which
  // would reject its bare form.
  if (n == "DiscardDraft") {
    auto v = unit_only<MailAction::DiscardDraft>(*t, "MailAction");
    if (!v) return fail(v.error());
    return MailAction{*v};
  }
  // Unknown names fail here, before any field is read, so the fall-through branches below only
  // ever see known names.
  if (!is_mail_action_name(n)) return fail(unknown_variant(n, action_names));
  if (auto ok = needs_fields(*t, "MailAction"); !ok) return fail(ok.error());
  const json& f = *t->fields;

  if (n == "SaveDraft") {
    auto d = draft_from_json(f);
    if (!d) return fail(d.error());
    return MailAction{MailAction::SaveDraft{std::move(*d)}};
  }
  if (n == "CreateFolder" || n == "RenameFolder") {
    auto id = text_codec::json_read::get_string(f, "id");
    if (!id) return fail(id.error());
    auto name = text_codec::json_read::get_string(f, "name");
    if (!name) return fail(name.error());
    if (n == "CreateFolder")
      return MailAction{MailAction::CreateFolder{std::move(*id), std::move(*name)}};
    return MailAction{MailAction::RenameFolder{std::move(*id), std::move(*name)}};
  }
  if (n == "DeleteFolder") {
    auto id = text_codec::json_read::get_string(f, "id");
    if (!id) return fail(id.error());
    return MailAction{MailAction::DeleteFolder{std::move(*id)}};
  }
  // Every remaining action carries "ids", so they are read once. A bad id list is reported before
  // any missing flag, folder or label.
  auto ids = get_ids(f);
  if (!ids) return fail(ids.error());
  if (n == "SetRead") {
    auto b = text_codec::json_read::get_bool(f, "read");
    if (!b) return fail(b.error());
    return MailAction{MailAction::SetRead{std::move(*ids), *b}};
  }
  if (n == "SetStarred") {
    auto b = text_codec::json_read::get_bool(f, "starred");
    if (!b) return fail(b.error());
    return MailAction{MailAction::SetStarred{std::move(*ids), *b}};
  }
  if (n == "Purge") return MailAction{MailAction::Purge{std::move(*ids)}};
  if (n == "Move") {
    auto folder = text_codec::json_read::get_string(f, "folder");
    if (!folder) return fail(folder.error());
    return MailAction{MailAction::Move{std::move(*ids), std::move(*folder)}};
  }
  // Only AddLabel and RemoveLabel remain at this point; any other name has already returned.
  auto label = text_codec::json_read::get_string(f, "label");
  if (!label) return fail(label.error());
  if (n == "AddLabel") return MailAction{MailAction::AddLabel{std::move(*ids), std::move(*label)}};
  return MailAction{MailAction::RemoveLabel{std::move(*ids), std::move(*label)}};
}

std::expected<MailOperation, std::string> mail_operation_from_json(const json& j) {
  auto t = split_tag(j, "enum MailOperation");
  if (!t) return std::unexpected(t.error());
  const std::string& n = t->name;
  auto fail = [](std::string e) {
    return std::expected<MailOperation, std::string>(std::unexpected(std::move(e)));
  };

  // Template lambda: the alternative's type comes from the argument, so one body serves each
  // variant without fields.
  auto unit = [&]<class T>(T) -> std::expected<MailOperation, std::string> {
    auto v = unit_only<T>(*t, "MailOperation");
    if (!v) return fail(v.error());
    return MailOperation{*v};
  };
  if (n == "ComposeNew") return unit(MailOperation::ComposeNew{});
  if (n == "RefreshCurrentFolder") return unit(MailOperation::RefreshCurrentFolder{});
  if (n == "RevealDraft") return unit(MailOperation::RevealDraft{});

  if (!is_mail_operation_name(n)) return fail(unknown_variant(n, operation_names));
  if (auto ok = needs_fields(*t, "MailOperation"); !ok) return fail(ok.error());
  const json& f = *t->fields;

  if (n == "RevealFolder") {
    auto folder = text_codec::json_read::get_string(f, "folder");
    if (!folder) return fail(folder.error());
    return MailOperation{MailOperation::RevealFolder{std::move(*folder)}};
  }
  // An account id is read as any string, not checked as a UUID like message ids.
  if (n == "RevealAccount") {
    auto id = text_codec::json_read::get_string(f, "id");
    if (!id) return fail(id.error());
    return MailOperation{MailOperation::RevealAccount{std::move(*id)}};
  }
  if (n == "SaveAttachment") {
    auto id = get_uuid(f, "message_id");
    if (!id) return fail(id.error());
    // The attachment index must be an unsigned 64-bit integer as get_u64 reads it.
    auto index = text_codec::json_read::get_u64(f, "index");
    if (!index) return fail(index.error());
    return MailOperation{MailOperation::SaveAttachment{std::move(*id), *index}};
  }
  if (n == "ComposeLink") {
    auto link = text_codec::json_read::get_string(f, "link");
    if (!link) return fail(link.error());
    return MailOperation{MailOperation::ComposeLink{std::move(*link)}};
  }
  if (n == "PrepareCalendarInvitation") {
    MailOperation::PrepareCalendarInvitation p;
    // Fields are read in this order and the first missing or non-string one stops the decode, so
    // with both "to" and "body" missing the error names "to".
    std::array<std::pair<std::string_view, std::string*>, 4> fields{
        {{"to", &p.to},
         {"subject", &p.subject},
         {"body", &p.body},
         {"calendar_ics", &p.calendar_ics}}};
    for (auto& [key, out] : fields) {
      auto s = text_codec::json_read::get_string(f, key);
      if (!s) return fail(s.error());
      *out = std::move(*s);
    }
    return MailOperation{std::move(p)};
  }
  // RevealMessage, InspectMessage, Reply, ReplyAll and Forward all take one UUID "id". With the
  // name already checked, Forward is the only name that reaches the last line.
  auto id = get_uuid(f, "id");
  if (!id) return fail(id.error());
  if (n == "RevealMessage") return MailOperation{MailOperation::RevealMessage{std::move(*id)}};
  if (n == "InspectMessage") return MailOperation{MailOperation::InspectMessage{std::move(*id)}};
  if (n == "Reply") return MailOperation{MailOperation::Reply{std::move(*id)}};
  if (n == "ReplyAll") return MailOperation{MailOperation::ReplyAll{std::move(*id)}};
  return MailOperation{MailOperation::Forward{std::move(*id)}};
}

std::expected<MailAction, std::string> decode_mail_action(std::string_view text) {
  // A text that does not parse returns parse_strict's error as is; mail_action_from_json is never
  // called.
  auto j = text_codec::json_read::parse_strict(text);
  if (!j) return std::unexpected(j.error());
  return mail_action_from_json(*j);
}

std::expected<MailOperation, std::string> decode_mail_operation(std::string_view text) {
  // Same two steps as decode_mail_action, with operations' names and fields.
  auto j = text_codec::json_read::parse_strict(text);
  if (!j) return std::unexpected(j.error());
  return mail_operation_from_json(*j);
}

}  // namespace mail
