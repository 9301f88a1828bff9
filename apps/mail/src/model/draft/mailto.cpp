/*
 * Turns a mailto: link into a new draft. The part before "?" is percent-decoded into the To line.
 * The query is split on "&" into name=value pairs, and each half is decoded only after splitting,
 * so an escaped "&" or "=" stays inside its value. Address fields gather across repeats, the first
 * subject and body win, and an in-reply-to value sets both the parent id and the references. A bad
 * escape or non-UTF-8 text in any field, even an unknown one, fails the whole link.
 */
#include "model/draft/mailto.h"

#include <optional>

#include "text_codec/ascii.h"
#include "text_codec/form.h"

namespace mail {
namespace {

constexpr std::string_view scheme = "mailto:";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" decoded; a "%" without two hex digits after it, or bytes that are not
// UTF-8 once decoded, are errors.
std::expected<std::string, MailtoError> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie before the end, so "%4" or a trailing "%" is an error instead of a read
    // past the text. "+" is left as it is, not turned into a space.
    const int hi = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      return std::unexpected(MailtoError{MailtoError::Kind::BadEscape,
                                         "the link has a \"%\" that is not followed by two hex "
                                         "digits"});
    }
    // Example: "%C3%A9" yields bytes 0xC3 0xA9. Decoded bytes may include NUL, CR or other
    // controls, which one_line and body_text later replace.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // The text counts as UTF-8 only when its lossy UTF-8 rendering equals the decoded bytes.
  if (text_codec::utf8_lossy(out) != out) {
    return std::unexpected(
        MailtoError{MailtoError::Kind::NotUtf8, "the link's text is not UTF-8 once decoded"});
  }
  return out;
}

// One line: CR, LF and other ASCII controls as spaces, trimmed.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    // Example: "Hi%0D%0Athere" decodes to a CR and LF between the words and becomes "Hi  there",
    // with two spaces.
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return std::string(text_codec::trim(out));
}

// CRLF and lone CR as "\n"; other controls but tab as spaces.
std::string body_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (text[i] == '\r') {
      out += '\n';
      // Example: "a\r\nb\rc" becomes "a\nb\nc". Skipping the LF after a CR keeps a CRLF from
      // turning into two line breaks.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n' || text[i] == '\t') {
      out += text[i];
    } else if (u < 0x20 || u == 0x7F) {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

void add_addresses(std::string& field, std::string_view decoded) {
  const std::string line = one_line(decoded);
  // Blank values add nothing, so no stray comma appears. For instance, "mailto:a@x?to=b@y" gives
  // the To line "a@x, b@y".
  if (line.empty()) return;
  if (!field.empty()) field += ", ";
  field += line;
}

// "<id>" or "id": the id, when a header can carry it.
std::optional<std::string> message_id(std::string_view decoded) {
  std::string_view id = text_codec::trim(decoded);
  if (id.size() >= 2 && id.front() == '<' && id.back() == '>') {
    // Example: " <abc@x> " gives "abc@x". An id that fails is_message_id_text yields nothing.
    id = text_codec::trim(id.substr(1, id.size() - 2));
  }
  if (!is_message_id_text(id)) return std::nullopt;
  return std::string(id);
}

}  // namespace

bool is_mailto_link(std::string_view text) {
  // The scheme matches in any case, so "MAILTO:" is accepted.
  return text.size() >= scheme.size() && text_codec::iequals(text.substr(0, scheme.size()), scheme);
}

std::expected<DraftData, MailtoError> draft_from_mailto(std::string_view link) {
  if (!is_mailto_link(link)) {
    return std::unexpected(
        MailtoError{MailtoError::Kind::NotMailto, "the link does not start with \"mailto:\""});
  }
  std::string_view rest = link.substr(scheme.size());
  // A fragment is no part of a mailto: link.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  const auto question = rest.find('?');
  const std::string_view path = rest.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view{} : rest.substr(question + 1);

  DraftData draft;
  auto to = percent_decode(path);
  if (!to) return std::unexpected(std::move(to.error()));
  add_addresses(draft.to, *to);

  bool have_subject = false, have_body = false;
  std::size_t start = 0;
  // A trailing "&" leaves an empty last field, which is skipped; start then passes the end and the
  // loop stops. An empty query runs no pass at all.
  while (start <= query.size() && !query.empty()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view field = query.substr(start, end - start);
    start = end + 1;
    if (field.empty()) continue;
    const auto eq = field.find('=');
    // A field without "=" gets an empty value, so "?body" sets an empty body, and any later body=
    // is then ignored.
    auto name = percent_decode(field.substr(0, eq));
    if (!name) return std::unexpected(std::move(name.error()));
    auto value =
        percent_decode(eq == std::string_view::npos ? std::string_view{} : field.substr(eq + 1));
    if (!value) return std::unexpected(std::move(value.error()));
    // Only the name is trimmed and lower-cased, so "Subject" and " cc" both match.
    const std::string key = text_codec::to_lower(text_codec::trim(*name));
    if (key == "to") {
      add_addresses(draft.to, *value);
    } else if (key == "cc") {
      add_addresses(draft.cc, *value);
    } else if (key == "bcc") {
      add_addresses(draft.bcc, *value);
    } else if (key == "subject" && !have_subject) {
      draft.subject = one_line(*value);
      have_subject = true;
    } else if (key == "body" && !have_body) {
      draft.body = body_text(*value);
      have_body = true;
    } else if (key == "in-reply-to" && !draft.in_reply_to) {
      if (auto id = message_id(*value)) {
        draft.in_reply_to = *id;
        draft.references = {*id};
      }
    }
  }
  return draft;
}

}  // namespace mail
