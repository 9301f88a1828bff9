#include "message/reading/record_builder.h"

#include <gmime/gmime.h>

#include <vector>

#include "message/reading/body_parts.h"
#include "message/reading/date_text.h"
#include "message/reading/gmime_support.h"
#include "message/reading/header_repair.h"
#include "model/record/stable_id.h"
#include "model/record/text.h"

namespace mail {

namespace {

using detail::from_c;
using detail::Ref;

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
      if (*phrase != '\0' && !name) name = from_c(phrase);
      g_free(phrase);
    }
    return {};
  }
  if (trimmed.empty()) return {};
  return email;
}

// Every mailbox of the list, groups opened. Mailboxes without an address are
// kept only with `keep_nameless` (a sender's name is worth showing even when
// its address is the null sender "<>").
void collect_addresses(InternetAddressList* list, std::vector<Address>& out, bool keep_nameless,
                       int depth = 0) {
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
      if (email.empty() && !(keep_nameless && name)) continue;
      out.push_back(Address{std::move(email), std::move(name)});
    }
  }
}

std::vector<Address> addresses(GMimeMessage* msg, GMimeAddressType type) {
  std::vector<Address> out;
  collect_addresses(g_mime_message_get_addresses(msg, type), out, false);
  return out;
}

// NB: GMime gives no mailbox at all for the null sender of RFC 5321
// ("Mail Delivery System <>"), which bounces use; its phrase is the name.
std::optional<std::string> null_sender_name(GMimeMessage* msg) {
  const char* value = g_mime_object_get_header(GMIME_OBJECT(msg), "From");
  if (value == nullptr) return std::nullopt;
  std::string_view v = trim_unicode(value);
  if (!v.ends_with("<>")) return std::nullopt;
  v = trim_unicode(v.substr(0, v.size() - 2));
  if (v.empty()) return std::nullopt;
  char* phrase = g_mime_utils_header_decode_phrase(nullptr, std::string(v).c_str());
  if (phrase == nullptr) return std::nullopt;
  std::string name = from_c(phrase);
  g_free(phrase);
  std::string_view n = trim_unicode(name);
  if (n.size() >= 2 && n.front() == '"' && n.back() == '"')
    n = trim_unicode(n.substr(1, n.size() - 2));
  if (n.empty()) return std::nullopt;
  return std::string(n);
}

// The first sender with an address; else the first one's name with the
// unknown address; else the unknown address alone.
Address sender(GMimeMessage* msg) {
  std::vector<Address> from;
  collect_addresses(g_mime_message_get_addresses(msg, GMIME_ADDRESS_TYPE_FROM), from, true);
  for (Address& a : from)
    if (!a.email.empty()) return std::move(a);
  if (!from.empty()) return Address{"unknown@unknown", std::move(from.front().name)};
  return Address{"unknown@unknown", null_sender_name(msg)};
}

// The Date header once more, in the form normalized_date gives, when GMime
// could not read it as written.
std::optional<std::int64_t> normalized_date_minutes(GMimeMessage* msg) {
  const char* value = g_mime_object_get_header(GMIME_OBJECT(msg), "Date");
  if (value == nullptr) return std::nullopt;
  const std::optional<std::string> text = normalized_date(value);
  if (!text) return std::nullopt;
  GDateTime* dt = g_mime_utils_header_decode_date(text->c_str());
  if (dt == nullptr) return std::nullopt;
  const std::int64_t minutes = g_date_time_to_unix(dt) / 60;
  g_date_time_unref(dt);
  return minutes;
}

// RFC 5322 §3.6.4: msg-id lists. The first id of In-Reply-To, else the last
// of References.
std::optional<std::string> parent_id(GMimeMessage* msg) {
  GMimeObject* obj = GMIME_OBJECT(msg);
  auto ids = [](const char* value, bool last) -> std::optional<std::string> {
    if (value == nullptr) return std::nullopt;
    GMimeReferences* refs = g_mime_references_parse(nullptr, value);
    std::optional<std::string> found;
    if (refs != nullptr) {
      const int n = g_mime_references_length(refs);
      if (n > 0) {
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
  if (auto id = ids(g_mime_object_get_header(obj, "In-Reply-To"), false)) return id;
  return ids(g_mime_object_get_header(obj, "References"), true);
}

// The ids of the References header in their order; none when it is absent or
// holds no well-formed msg-id.
std::vector<std::string> references(GMimeMessage* msg) {
  std::vector<std::string> out;
  const char* value = g_mime_object_get_header(GMIME_OBJECT(msg), "References");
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

}  // namespace

std::expected<MessageRecord, std::string> build_record(const FetchedMessage& in) {
  detail::ensure_gmime();
  if (in.raw.empty()) return std::unexpected("empty message");
  const std::string_view raw(reinterpret_cast<const char*>(in.raw.data()), in.raw.size());
  const std::optional<std::string> repaired = repair_header_blocks(raw);
  const std::string_view bytes = repaired ? std::string_view(*repaired) : raw;
  Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
  g_mime_parser_set_format(parser.p, GMIME_FORMAT_MESSAGE);
  Ref<GMimeMessage> msg(g_mime_parser_construct_message(parser.p, nullptr));
  if (msg.p == nullptr) return std::unexpected("not a message: no header could be parsed");
  repair_encoded_words(GMIME_OBJECT(msg.p));

  MessageRecord r;
  r.from = sender(msg.p);
  r.to = addresses(msg.p, GMIME_ADDRESS_TYPE_TO);
  r.cc = addresses(msg.p, GMIME_ADDRESS_TYPE_CC);
  const char* subject = g_mime_message_get_subject(msg.p);
  r.subject = subject ? from_c(subject) : std::string("(no subject)");

  BodyParts body = collect_body_parts(g_mime_message_get_mime_part(msg.p));
  if (body.text) r.text = std::move(*body.text);
  r.attachments = std::move(body.attachments);
  if (body.html && !trim_unicode(*body.html).empty()) r.html = std::move(*body.html);

  if (const char* mid = g_mime_message_get_message_id(msg.p); mid != nullptr) {
    std::string id = from_c(mid);
    if (!trim_unicode(id).empty()) r.message_id = std::move(id);
  }
  r.in_reply_to = parent_id(msg.p);
  r.references = references(msg.p);
  r.id = stable_message_id(r.message_id ? std::optional<std::string_view>(*r.message_id)
                                        : std::nullopt);

  if (in.internal_date) {
    r.date = *in.internal_date;
  } else if (GDateTime* dt = g_mime_message_get_date(msg.p); dt != nullptr) {
    r.date = g_date_time_to_unix(dt) / 60;
  } else if (auto minutes = normalized_date_minutes(msg.p)) {
    r.date = *minutes;
  } else {
    r.date = in.now;
  }
  r.read = in.seen;
  r.starred = in.flagged;
  r.folder = in.folder;
  return r;
}

std::expected<MessageRecord, std::string> build_record(std::string_view raw, FolderRole folder,
                                                       bool seen, bool flagged,
                                                       std::optional<std::int64_t> internal_date,
                                                       std::int64_t now) {
  return build_record(
      FetchedMessage{std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()),
                     folder, seen, flagged, internal_date, now});
}

}  // namespace mail
