#include "message/reading/list_record.h"

#include <gmime/gmime.h>

#include <vector>

#include "message/reading/encoded_words.h"
#include "message/reading/gmime_support.h"
#include "message/reading/header_repair.h"
#include "message/reading/header_values.h"
#include "model/record/stable_id.h"
#include "model/record/text.h"
#include "text_codec/ascii.h"

namespace mail {

namespace {

using detail::from_c;

// One field of the block: its name and its value as written (folding kept,
// base64 encoded words made safe as for a whole message).
struct Field {
  std::string_view name;
  std::string value;
};

// RFC 5322 §2.2: "name:" starts a field, a line starting with white space
// continues the one before, the first empty line ends the block. Lines that
// are neither are skipped.
std::vector<Field> fields_of(std::string_view block) {
  std::vector<Field> out;
  std::size_t at = 0;
  while (at < block.size()) {
    const std::size_t eol = block.find('\n', at);
    std::string_view line = block.substr(at, eol == std::string_view::npos ? eol : eol - at);
    at = eol == std::string_view::npos ? block.size() : eol + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) break;
    if (line.front() == ' ' || line.front() == '\t') {
      if (!out.empty()) {
        out.back().value += "\r\n";
        out.back().value += line;
      }
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    out.push_back({name, std::string(line.substr(colon + 1))});
  }
  for (Field& f : out)
    if (auto repaired = rejoin_base64_words(f.value)) f.value = std::move(*repaired);
  return out;
}

// A folded value as one line, trimmed (GMime's unfolding).
std::string unfolded(const std::string& value) {
  char* u = g_mime_utils_header_unfold(value.c_str());
  std::string out = u != nullptr ? u : "";
  g_free(u);
  return out;
}

class Fields {
 public:
  explicit Fields(std::string_view block) : fields_(fields_of(block)) {
    for (Field& f : fields_) f.value = unfolded(f.value);
  }
  // The first field of the name, as GMime keeps a message's header.
  [[nodiscard]] const char* first(std::string_view name) const {
    for (const Field& f : fields_)
      if (text_codec::iequals(f.name, name)) return f.value.c_str();
    return nullptr;
  }
  // Every field of the name, one per line (an unfolded value holds no line
  // break).
  [[nodiscard]] std::string all(std::string_view name) const {
    std::string out;
    for (const Field& f : fields_) {
      if (!text_codec::iequals(f.name, name)) continue;
      if (!out.empty()) out += '\n';
      out += f.value;
    }
    return out;
  }

 private:
  std::vector<Field> fields_;
};

// The fields of an address header, one per line, read into one list (a
// message's fields of one kind are read as one list too); null when none
// reads. The caller unrefs it.
InternetAddressList* address_list(std::string_view lines) {
  InternetAddressList* all = nullptr;
  while (!lines.empty()) {
    const std::size_t eol = lines.find('\n');
    const std::string value(lines.substr(0, eol));
    lines = eol == std::string_view::npos ? std::string_view() : lines.substr(eol + 1);
    InternetAddressList* one = internet_address_list_parse(nullptr, value.c_str());
    if (one == nullptr) continue;
    if (all == nullptr) {
      all = one;
    } else {
      internet_address_list_append(all, one);
      g_object_unref(one);
    }
  }
  return all;
}

}  // namespace

std::vector<Address> written_recipients(std::string_view written) {
  detail::ensure_gmime();
  std::vector<Address> out;
  detail::Ref<InternetAddressList> list(address_list(written));
  detail::collect_addresses(list.p, out, false);
  return out;
}

MessageRecord build_list_record(
    std::string_view headers, FolderRole folder, bool seen, bool flagged,
    std::optional<std::int64_t> internal_date, std::int64_t now) {
  ListFields fields = read_list_fields(headers, folder, seen, flagged, internal_date, now);
  fields.record.to = written_recipients(fields.to);
  fields.record.cc = written_recipients(fields.cc);
  return std::move(fields.record);
}

ListFields read_list_fields(std::string_view headers, FolderRole folder, bool seen, bool flagged,
                            std::optional<std::int64_t> internal_date, std::int64_t now) {
  detail::ensure_gmime();
  const std::optional<std::string> repaired = repair_header_blocks(headers);
  const Fields fields(repaired ? std::string_view(*repaired) : headers);

  ListFields out;
  MessageRecord& r = out.record;
  {
    detail::Ref<InternetAddressList> from(address_list(fields.all("From")));
    r.from = detail::sender(from.p, fields.first("From"));
  }
  out.to = fields.all("To");
  out.cc = fields.all("Cc");
  if (const char* subject = fields.first("Subject")) {
    char* decoded = g_mime_utils_header_decode_text(nullptr, subject);
    r.subject = from_c(decoded);
    g_free(decoded);
  } else {
    r.subject = "(no subject)";
  }
  if (const char* mid = fields.first("Message-ID")) {
    char* decoded = g_mime_utils_decode_message_id(mid);
    std::string id = from_c(decoded);
    g_free(decoded);
    if (!trim_unicode(id).empty()) r.message_id = std::move(id);
  }
  r.in_reply_to = detail::parent_id(fields.first("In-Reply-To"), fields.first("References"));
  r.references = detail::references(fields.first("References"));
  r.id = stable_message_id(r.message_id ? std::optional<std::string_view>(*r.message_id)
                                        : std::nullopt);
  if (internal_date) {
    r.date = *internal_date;
  } else if (const char* date = fields.first("Date"); date != nullptr) {
    if (GDateTime* dt = g_mime_utils_header_decode_date(date); dt != nullptr) {
      r.date = g_date_time_to_unix(dt) / 60;
      g_date_time_unref(dt);
    } else {
      r.date = detail::normalized_date_minutes(date).value_or(now);
    }
  } else {
    r.date = now;
  }
  r.read = seen;
  r.starred = flagged;
  r.folder = folder;
  return out;
}

}  // namespace mail
