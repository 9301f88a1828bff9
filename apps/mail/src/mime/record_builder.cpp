/*
 * Builds a MessageRecord by parsing the raw bytes with GMime at once, then repairing encoded words
 * in the parsed tree. collect_addresses flattens address lists and opens groups down to a bounded
 * depth. parent_id picks the message this one answers. The date comes from the internal date, the
 * parsed Date header or the current minute, in that order. Flags and folder pass through from the
 * FetchedMessage.
 */
#include "mime/record_builder.h"

#include <gmime/gmime.h>

#include "mime/body_parts.h"
#include "mime/gmime_support.h"
#include "record/stable_id.h"
#include "record/text.h"

namespace mail {

namespace {

using detail::from_c;
using detail::Ref;

// Appends the mailboxes of a list in order and opens each group into its members. The top list is
// depth 0 and depth > 4 returns, so a group nested five deep adds nothing. Entries that are
// neither a group nor a mailbox are passed over.
void collect_addresses(InternetAddressList* list, std::vector<Address>& out, int depth = 0) {
  if (list == nullptr || depth > 4) return;
  const int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* ia = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(ia)) {
      collect_addresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out,
                        depth + 1);
    } else if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
      const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia));
      std::string email = from_c(addr);
      // A mailbox with a blank address is left out entirely, name and all.
      if (trim_unicode(email).empty()) continue;
      Address a{std::move(email), std::nullopt};
      const char* name = internet_address_get_name(ia);
      // An empty display name leaves name as nullopt rather than an empty string.
      if (name != nullptr && *name != '\0') a.name = from_c(name);
      out.push_back(std::move(a));
    }
  }
}

std::vector<Address> addresses(GMimeMessage* msg, GMimeAddressType type) {
  std::vector<Address> out;
  collect_addresses(g_mime_message_get_addresses(msg, type), out);
  return out;
}

// RFC 5322 §3.6.4: msg-id lists. The first id of In-Reply-To, else the last
// of References.
std::optional<std::string> parent_id(GMimeMessage* msg) {
  GMimeObject* obj = GMIME_OBJECT(msg);
  // Reads one header as a msg-id list and returns its first id, or its last when `last` is set.
  // The parsed list is freed before returning.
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
    // When GMime finds no id, the raw text is kept: " <abc> " becomes abc, and text that trims to
    // nothing gives no id.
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
  // In-Reply-To wins when it yields anything. Otherwise References gives its last id, so when only
  // References "<a@x> <b@x>" is present, the parent is the b@x id.
  if (auto id = ids(g_mime_object_get_header(obj, "In-Reply-To"), false)) return id;
  return ids(g_mime_object_get_header(obj, "References"), true);
}

}  // namespace

std::expected<MessageRecord, std::string> build_record(const FetchedMessage& in) {
  detail::ensure_gmime();
  // An empty span is refused before any GMime object is made.
  if (in.raw.empty()) return std::unexpected("empty message");
  Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(
      reinterpret_cast<const char*>(in.raw.data()), in.raw.size()));
  Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
  g_mime_parser_set_format(parser.p, GMIME_FORMAT_MESSAGE);
  Ref<GMimeMessage> msg(g_mime_parser_construct_message(parser.p, nullptr));
  if (msg.p == nullptr) return std::unexpected("not a message: no header could be parsed");
  // This runs before any field is read, so the subject and names come from the repaired text.
  repair_encoded_words(GMIME_OBJECT(msg.p));

  MessageRecord r;
  std::vector<Address> from = addresses(msg.p, GMIME_ADDRESS_TYPE_FROM);
  // Only the first From mailbox is kept; with none, the sender is unknown@unknown.
  r.from = from.empty() ? Address{"unknown@unknown", std::nullopt} : std::move(from.front());
  r.to = addresses(msg.p, GMIME_ADDRESS_TYPE_TO);
  r.cc = addresses(msg.p, GMIME_ADDRESS_TYPE_CC);
  const char* subject = g_mime_message_get_subject(msg.p);
  r.subject = subject ? from_c(subject) : std::string("(no subject)");

  BodyParts body = collect_body_parts(g_mime_message_get_mime_part(msg.p));
  if (body.text) r.text = std::move(*body.text);
  r.attachments = std::move(body.attachments);
  // HTML made only of white space is dropped; plain text is kept even when blank.
  if (body.html && !trim_unicode(*body.html).empty()) r.html = std::move(*body.html);

  if (const char* mid = g_mime_message_get_message_id(msg.p); mid != nullptr) {
    std::string id = from_c(mid);
    if (!trim_unicode(id).empty()) r.message_id = std::move(id);
  }
  r.in_reply_to = parent_id(msg.p);
  // The stable id depends on message_id alone, which is set only when it is not blank.
  r.id = stable_message_id(r.message_id ? std::optional<std::string_view>(*r.message_id)
                                        : std::nullopt);

  if (in.internal_date) {
    r.date = *in.internal_date;
  } else if (GDateTime* dt = g_mime_message_get_date(msg.p); dt != nullptr) {
    r.date = g_date_time_to_unix(dt) / 60;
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
  // The span only views raw, which stays valid for this call.
  return build_record(
      FetchedMessage{std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()),
                     folder, seen, flagged, internal_date, now});
}

}  // namespace mail
