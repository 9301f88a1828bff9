/*
 * Converts drafts and their attachments to and from JSON, and holds the checks that keep a draft's
 * header and attachment values usable. Output keys come out in insertion order because
 * ordered_json keeps it. Each reader returns either a whole value or the first error message from
 * the json_read helpers. The other functions filter Message-IDs, trim a References list, clean a
 * content type and test whether a draft holds anything.
 */
#include "model/draft/draft.h"

#include <algorithm>
#include <array>
#include <utility>

#include "text_codec/ascii.h"
#include "text_codec/json_read.h"

namespace mail {
using nlohmann::json;
using nlohmann::ordered_json;

ordered_json draft_attachment_to_json(const DraftAttachment& a) {
  ordered_json j = ordered_json::object();
  j["content_id"] = a.content_id;
  j["filename"] = a.filename;
  j["mime"] = a.mime;
  j["size"] = a.size;
  return j;
}

// All four fields are read before any is moved in, and the first missing or mistyped field ends
// the read with that helper's message.
std::expected<DraftAttachment, std::string> draft_attachment_from_json(const json& j) {
  if (!j.is_object())
    return std::unexpected(text_codec::json_read::invalid_type(j, "struct DraftAttachment"));
  DraftAttachment a;
  auto content_id = text_codec::json_read::get_string(j, "content_id");
  if (!content_id) return std::unexpected(content_id.error());
  auto filename = text_codec::json_read::get_string(j, "filename");
  if (!filename) return std::unexpected(filename.error());
  auto mime = text_codec::json_read::get_string(j, "mime");
  if (!mime) return std::unexpected(mime.error());
  auto size = text_codec::json_read::get_u64(j, "size");
  if (!size) return std::unexpected(size.error());
  a.content_id = std::move(*content_id);
  a.filename = std::move(*filename);
  a.mime = std::move(*mime);
  a.size = *size;
  return a;
}

// The required keys and the attachments array are always written, even when empty. html_body,
// calendar_ics, from and in_reply_to appear only when set, and references only when non-empty, so
// the output never holds a null.
ordered_json draft_to_json(const DraftData& d) {
  ordered_json j = ordered_json::object();
  j["to"] = d.to;
  j["cc"] = d.cc;
  j["bcc"] = d.bcc;
  j["subject"] = d.subject;
  j["body"] = d.body;
  if (d.html_body) j["html_body"] = *d.html_body;
  if (d.calendar_ics) j["calendar_ics"] = *d.calendar_ics;
  ordered_json list = ordered_json::array();
  for (const auto& a : d.attachments) list.push_back(draft_attachment_to_json(a));
  j["attachments"] = std::move(list);
  if (d.from) j["from"] = *d.from;
  if (d.in_reply_to) j["in_reply_to"] = *d.in_reply_to;
  if (!d.references.empty()) j["references"] = d.references;
  return j;
}

namespace {
// A missing key and a JSON null both read as absent. Any other value that is not a string is an
// error rather than absent.
std::expected<std::optional<std::string>, std::string> optional_string(const json& j,
                                                                       std::string_view key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::optional<std::string>{};
  auto s = text_codec::json_read::as_string(*it);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>{std::move(*s)};
}
}  // namespace

std::expected<DraftData, std::string> draft_from_json(const json& j) {
  if (!j.is_object())
    return std::unexpected(text_codec::json_read::invalid_type(j, "struct DraftData"));
  DraftData d;
  // Pointers into d let one loop read the five required text keys, each of which must be present
  // as a string.
  std::array<std::pair<std::string_view, std::string*>, 5> texts{
      {{"to", &d.to}, {"cc", &d.cc}, {"bcc", &d.bcc}, {"subject", &d.subject}, {"body", &d.body}}};
  for (auto& [key, field] : texts) {
    auto s = text_codec::json_read::get_string(j, key);
    if (!s) return std::unexpected(s.error());
    *field = std::move(*s);
  }
  auto html = optional_string(j, "html_body");
  if (!html) return std::unexpected(html.error());
  d.html_body = std::move(*html);
  auto ics = optional_string(j, "calendar_ics");
  if (!ics) return std::unexpected(ics.error());
  d.calendar_ics = std::move(*ics);
  auto from = optional_string(j, "from");
  if (!from) return std::unexpected(from.error());
  d.from = std::move(*from);
  // Unlike the optional strings, attachments must be present and must be an array. One bad element
  // rejects the whole draft.
  auto it = j.find("attachments");
  if (it == j.end()) return std::unexpected(text_codec::json_read::missing_field("attachments"));
  if (!it->is_array())
    return std::unexpected(text_codec::json_read::invalid_type(*it, "a sequence"));
  d.attachments.reserve(it->size());
  for (const auto& item : *it) {
    auto a = draft_attachment_from_json(item);
    if (!a) return std::unexpected(a.error());
    d.attachments.push_back(std::move(*a));
  }
  auto parent = optional_string(j, "in_reply_to");
  if (!parent) return std::unexpected(parent.error());
  d.in_reply_to = std::move(*parent);
  // A missing or null references leaves the list empty; otherwise every element must be a string.
  // Ids are kept as read, without the checks of usable_references.
  if (auto refs = j.find("references"); refs != j.end() && !refs->is_null()) {
    if (!refs->is_array())
      return std::unexpected(text_codec::json_read::invalid_type(*refs, "a sequence"));
    d.references.reserve(refs->size());
    for (const auto& item : *refs) {
      auto id = text_codec::json_read::as_string(item);
      if (!id) return std::unexpected(id.error());
      d.references.push_back(std::move(*id));
    }
  }
  return d;
}

bool is_message_id_text(std::string_view id) {
  if (id.empty() || id.size() > max_message_id_chars) return false;
  for (char c : id) {
    // The range '!' to '~' excludes space and controls. Whatever the signedness of char, it also
    // excludes every byte above 0x7E, so non-ASCII text fails.
    if (c < '!' || c > '~' || c == '<' || c == '>') return false;
  }
  return true;
}

std::vector<std::string> usable_references(const std::vector<std::string>& ids) {
  std::vector<std::string> kept;
  for (const std::string& id : ids) {
    if (!is_message_id_text(id)) continue;
    // Keeps the first occurrence of each id, in the original order.
    if (std::find(kept.begin(), kept.end(), id) != kept.end()) continue;
    kept.push_back(id);
  }
  // Example: with 70 kept ids, indices 1 through 6 are erased, leaving the first id and the last
  // 63, 64 in all.
  if (kept.size() > max_reference_ids) {
    kept.erase(kept.begin() + 1, kept.end() - static_cast<std::ptrdiff_t>(max_reference_ids - 1));
  }
  return kept;
}

namespace {
constexpr std::string_view octet_stream = "application/octet-stream";
}  // namespace

std::string sanitize_content_type(std::string_view type) {
  std::string out;
  for (char c : text_codec::trim(type)) {
    // The limit counts characters kept, not read, so dropped characters do not use it up.
    if (out.size() >= max_content_type_len) break;
    if (c >= '!' && c <= '~' && c != '"' && c != '\\') out.push_back(c);
  }
  // The npos test comes first, so front() and back() are never reached on an empty string.
  // Example: " text / html " becomes "text/html", while "text/" or "html" falls back to
  // octet-stream.
  if (out.find('/') == std::string::npos || out.front() == '/' || out.back() == '/') {
    return std::string(octet_stream);
  }
  return out;
}

bool draft_has_content(const DraftData& d) {
  // An empty html_body counts as nothing, but any calendar_ics, even an empty one, counts as
  // content. from, in_reply_to and references alone do not.
  return !d.to.empty() || !d.cc.empty() || !d.bcc.empty() || !d.subject.empty() ||
         !d.body.empty() || (d.html_body && !d.html_body->empty()) || !d.attachments.empty() ||
         d.calendar_ics.has_value();
}

}  // namespace mail
