/*
 * Turns a fetched message's raw bytes into a MessageRecord with GMime. The bytes first pass
 * through repair_header_blocks, the parser reads either the repaired copy or the original, and
 * repair_encoded_words fixes the parsed tree before any field is read from it. Addresses, subject,
 * body parts, ids and date are then copied into the record, each with a fallback when the message
 * lacks it. Flags and folder come from the FetchedMessage unchanged.
 */
#include "message/reading/record_builder.h"

#include <gmime/gmime.h>

#include <vector>

#include "message/reading/body_parts.h"
#include "message/reading/date_text.h"
#include "message/reading/gmime_support.h"
#include "message/reading/header_values.h"
#include "message/reading/header_repair.h"
#include "model/record/stable_id.h"
#include "model/record/text.h"

namespace mail {

namespace {

using detail::collect_addresses;
using detail::from_c;
using detail::Ref;

std::vector<Address> addresses(GMimeMessage* msg, GMimeAddressType type) {
  std::vector<Address> out;
  collect_addresses(g_mime_message_get_addresses(msg, type), out, false);
  return out;
}

// A header's value as GMime holds it, or nullptr when the message has no header of that name.
const char* header(GMimeMessage* msg, const char* name) {
  return g_mime_object_get_header(GMIME_OBJECT(msg), name);
}

}  // namespace

std::expected<MessageRecord, std::string> build_record(const FetchedMessage& in) {
  // GMime must be initialised before the first stream or parser is made; ensure_gmime does that
  // once per process.
  detail::ensure_gmime();
  if (in.raw.empty()) return std::unexpected("empty message");
  const std::string_view raw(reinterpret_cast<const char*>(in.raw.data()), in.raw.size());
  const std::optional<std::string> repaired = repair_header_blocks(raw);
  // repair_header_blocks returns a copy only when it changed something. `bytes` may view into that
  // copy, so `repaired` has to outlive the parse.
  const std::string_view bytes = repaired ? std::string_view(*repaired) : raw;
  Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
  g_mime_parser_set_format(parser.p, GMIME_FORMAT_MESSAGE);
  Ref<GMimeMessage> msg(g_mime_parser_construct_message(parser.p, nullptr));
  if (msg.p == nullptr) return std::unexpected("not a message: no header could be parsed");
  // This runs before the subject and addresses are read, so they come from the repaired header
  // text.
  repair_encoded_words(GMIME_OBJECT(msg.p));

  MessageRecord r;
  r.from = detail::sender(g_mime_message_get_addresses(msg.p, GMIME_ADDRESS_TYPE_FROM),
                          header(msg.p, "From"));
  r.to = addresses(msg.p, GMIME_ADDRESS_TYPE_TO);
  r.cc = addresses(msg.p, GMIME_ADDRESS_TYPE_CC);
  const char* subject = g_mime_message_get_subject(msg.p);
  // Only an absent Subject becomes "(no subject)"; an empty one stays empty.
  r.subject = subject ? from_c(subject) : std::string("(no subject)");

  BodyParts body = collect_body_parts(g_mime_message_get_mime_part(msg.p));
  if (body.text) r.text = std::move(*body.text);
  r.attachments = std::move(body.attachments);
  // HTML made only of white space is dropped, while plain text is kept as it is.
  if (body.html && !trim_unicode(*body.html).empty()) r.html = std::move(*body.html);

  if (const char* mid = g_mime_message_get_message_id(msg.p); mid != nullptr) {
    std::string id = from_c(mid);
    if (!trim_unicode(id).empty()) r.message_id = std::move(id);
  }
  r.in_reply_to = detail::parent_id(header(msg.p, "In-Reply-To"), header(msg.p, "References"));
  r.references = detail::references(header(msg.p, "References"));
  r.id = stable_message_id(r.message_id ? std::optional<std::string_view>(*r.message_id)
                                        : std::nullopt);

  // Date order: the server's internal date, then the Date header as GMime parses it, then
  // normalized_date_minutes on the raw Date text, then the current minute.
  if (in.internal_date) {
    r.date = *in.internal_date;
  } else if (GDateTime* dt = g_mime_message_get_date(msg.p); dt != nullptr) {
    // Unix seconds become minutes by integer division: 1,700,000,040 s gives minute 28,333,334.
    r.date = g_date_time_to_unix(dt) / 60;
  } else if (auto minutes = detail::normalized_date_minutes(header(msg.p, "Date"))) {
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
  // The span views the caller's text in place, so the text only has to live through this call.
  return build_record(
      FetchedMessage{std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()),
                     folder, seen, flagged, internal_date, now});
}

}  // namespace mail
