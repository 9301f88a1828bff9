/*
 * Turns GMime's parsed header values into the record's address, date and thread-id fields.
 * collect_addresses walks an InternetAddressList, descending into groups, and turns each mailbox
 * into an Address; mailbox_address moves an encoded-word "address" into the name. sender builds on
 * collect_addresses and falls back to the unknown address, named from the list or from a null
 * sender's phrase. normalized_date_minutes parses a Date value again after normalized_date
 * rewrites it. parent_id and references read msg-id lists through GMime, and every string or list
 * GMime allocates is freed before returning.
 */
#include "message/reading/header_values.h"

#include "message/reading/date_text.h"
#include "message/reading/gmime_support.h"
#include "model/record/text.h"

namespace mail::detail {

namespace {

// A mailbox's address, or empty when it has none. NB: a From of only an
// encoded-word phrase ("=?utf-8?q?J=C3=B6rg?=") is read by GMime as a
// mailbox whose address is that word; it is a name, not an address.
std::string mailbox_address(InternetAddress* ia, std::optional<std::string>& name) {
  std::string email = from_c(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia)));
  const std::string_view trimmed = trim_unicode(email);
  if (trimmed.starts_with("=?") && trimmed.ends_with("?=") &&
      trimmed.find('@') == std::string_view::npos) {
    char* phrase = g_mime_utils_header_decode_phrase(nullptr, std::string(trimmed).c_str());
    if (phrase != nullptr) {
      // The decoded phrase becomes the name only when the mailbox had no display name and the
      // decoding is not empty; either way the mailbox has no address.
      if (*phrase != '\0' && !name) name = from_c(phrase);
      g_free(phrase);
    }
    return {};
  }
  // An address of only white space counts as none; any other address is returned untrimmed.
  if (trimmed.empty()) return {};
  return email;
}

}  // namespace

void collect_addresses(InternetAddressList* list, std::vector<Address>& out, bool keep_nameless,
                       int depth) {
  // Depth starts at 0, so groups nested more than four levels below the top list are skipped.
  if (list == nullptr || depth > 4) return;
  const int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* ia = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(ia)) {
      collect_addresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out,
                        keep_nameless, depth + 1);
    } else if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
      std::optional<std::string> name;
      const char* raw_name = internet_address_get_name(ia);
      if (raw_name != nullptr && *raw_name != '\0') name = from_c(raw_name);
      std::string email = mailbox_address(ia, name);
      // A mailbox without an address is dropped unless keep_nameless is set and it has a name.
      if (email.empty() && !(keep_nameless && name)) continue;
      out.push_back(Address{std::move(email), std::move(name)});
    }
  }
}


namespace {

// NB: GMime gives no mailbox at all for the null sender of RFC 5321
// ("Mail Delivery System <>"), which bounces use; its phrase is the name.
std::optional<std::string> null_sender_name(const char* value) {
  if (value == nullptr) return std::nullopt;
  std::string_view v = trim_unicode(value);
  // For "Mail Delivery System <>", cutting "<>" and trimming leaves "Mail Delivery System"; a bare
  // "<>" leaves nothing and gives no name.
  if (!v.ends_with("<>")) return std::nullopt;
  v = trim_unicode(v.substr(0, v.size() - 2));
  if (v.empty()) return std::nullopt;
  char* phrase = g_mime_utils_header_decode_phrase(nullptr, std::string(v).c_str());
  if (phrase == nullptr) return std::nullopt;
  std::string name = from_c(phrase);
  g_free(phrase);
  std::string_view n = trim_unicode(name);
  // A phrase still in quotes after decoding loses them, so "\"Postmaster\" <>" gives Postmaster.
  if (n.size() >= 2 && n.front() == '"' && n.back() == '"')
    n = trim_unicode(n.substr(1, n.size() - 2));
  if (n.empty()) return std::nullopt;
  return std::string(n);
}

}  // namespace

Address sender(InternetAddressList* from_list, const char* from_value) {
  std::vector<Address> from;
  collect_addresses(from_list, from, true);
  for (Address& a : from)
    if (!a.email.empty()) return std::move(a);
  // With keep_nameless, any entry without an address was kept only because it has a name, so the
  // front entry's name is set.
  if (!from.empty()) return Address{"unknown@unknown", std::move(from.front().name)};
  return Address{"unknown@unknown", null_sender_name(from_value)};
}

std::optional<std::int64_t> normalized_date_minutes(const char* value) {
  if (value == nullptr) return std::nullopt;
  const std::optional<std::string> text = normalized_date(value);
  if (!text) return std::nullopt;
  GDateTime* dt = g_mime_utils_header_decode_date(text->c_str());
  if (dt == nullptr) return std::nullopt;
  // Division truncates toward zero: 125 seconds gives 2 minutes.
  const std::int64_t minutes = g_date_time_to_unix(dt) / 60;
  g_date_time_unref(dt);
  return minutes;
}

std::optional<std::string> parent_id(const char* in_reply_to, const char* references_value) {
  auto ids = [](const char* value, bool last) -> std::optional<std::string> {
    if (value == nullptr) return std::nullopt;
    GMimeReferences* refs = g_mime_references_parse(nullptr, value);
    std::optional<std::string> found;
    if (refs != nullptr) {
      const int n = g_mime_references_length(refs);
      if (n > 0) {
        // In-Reply-To takes the first id (index 0), References the last (index n - 1).
        const char* id = g_mime_references_get_message_id(refs, last ? n - 1 : 0);
        if (id != nullptr && *id != '\0') found = from_c(id);
      }
      g_mime_references_free(refs);
    }
    if (!found) {
      // Not a well-formed msg-id list: keep the text without its brackets.
      std::string_view t = trim_unicode(value);
      if (!t.empty() && t.front() == '<') t.remove_prefix(1);
      if (!t.empty() && t.back() == '>') t.remove_suffix(1);
      t = trim_unicode(t);
      if (!t.empty()) found = utf8_sanitize(t);
    }
    return found;
  };
  // In-Reply-To wins whenever it yields anything, including its bracket-stripped fallback text.
  if (auto id = ids(in_reply_to, false)) return id;
  return ids(references_value, true);
}

std::vector<std::string> references(const char* value) {
  std::vector<std::string> out;
  if (value == nullptr) return out;
  GMimeReferences* refs = g_mime_references_parse(nullptr, value);
  if (refs == nullptr) return out;
  const int n = g_mime_references_length(refs);
  for (int i = 0; i < n; ++i) {
    const char* id = g_mime_references_get_message_id(refs, i);
    if (id != nullptr && *id != '\0') out.push_back(from_c(id));
  }
  g_mime_references_free(refs);
  return out;
}

}  // namespace mail::detail
