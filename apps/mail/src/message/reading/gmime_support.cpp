#include "message/reading/gmime_support.h"

#include <cstring>
#include <mutex>

#include "message/reading/charset.h"
#include "model/record/text.h"

namespace mail::detail {

void ensure_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

std::string from_c(const char* s) {
  return s ? utf8_sanitize(s) : std::string();
}

std::string normalize_newlines(std::string s) {
  std::size_t cr = s.find('\r');
  if (cr == std::string::npos) return s;
  // Compacted in place: the text only shrinks.
  std::size_t w = cr;
  for (std::size_t r = cr; r < s.size();) {
    const std::size_t next = s.find('\r', r);
    const std::size_t end = next == std::string::npos ? s.size() : next;
    if (end > r && w != r) std::memmove(&s[w], &s[r], end - r);
    w += end - r;
    if (next == std::string::npos) break;
    s[w++] = '\n';
    r = next + 1;
    if (r < s.size() && s[r] == '\n') ++r;
  }
  s.resize(w);
  return s;
}

std::string stream_bytes(GMimeStream* stream) {
  GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  if (arr == nullptr || arr->len == 0) return {};
  return std::string(reinterpret_cast<const char*>(arr->data), arr->len);
}

namespace {

// The first bytes of the content as it stands in the message, transfer
// encoding and all; the whole of it with `all`.
std::string encoded_content(GMimeDataWrapper* wrapper, bool all) {
  GMimeStream* source = g_mime_data_wrapper_get_stream(wrapper);
  if (source == nullptr) return {};
  g_mime_stream_reset(source);
  std::string out;
  if (all) {
    Ref<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_stream_write_to_stream(source, mem.p);
    out = stream_bytes(mem.p);
  } else {
    out.resize(256);
    const gssize n = g_mime_stream_read(source, out.data(), out.size());
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  g_mime_stream_reset(source);
  return out;
}

// NB: text declared base64 that is plain words ("ploozdect  nispplul …"):
// GMime decodes it into noise. Base64 lines hold no white space between
// their characters; a line that does is text that was never encoded.
bool base64_is_plain_text(std::string_view encoded) {
  std::size_t line_start = 0;
  while (line_start < encoded.size()) {
    std::size_t end = encoded.find('\n', line_start);
    if (end == std::string_view::npos) break;  // a line cut off by the sample
    std::string_view line = encoded.substr(line_start, end - line_start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.find_first_of(" \t") != std::string_view::npos) return true;
    line_start = end + 1;
  }
  return false;
}

}  // namespace

std::vector<std::uint8_t> decoded_bytes(GMimePart* part) {
  GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
  if (wrapper == nullptr) return {};
  if (g_mime_data_wrapper_get_encoding(wrapper) == GMIME_CONTENT_ENCODING_BASE64 &&
      base64_is_plain_text(encoded_content(wrapper, false))) {
    const std::string text = encoded_content(wrapper, true);
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }
  Ref<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(wrapper, out.p);
  GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.p));
  if (arr == nullptr || arr->len == 0) return {};
  return std::vector<std::uint8_t>(arr->data, arr->data + arr->len);
}

std::string decoded_content(GMimePart* part) {
  GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
  if (wrapper == nullptr) return {};
  // Its first lines tell (real base64 has none with spaces inside).
  if (g_mime_data_wrapper_get_encoding(wrapper) == GMIME_CONTENT_ENCODING_BASE64 &&
      base64_is_plain_text(encoded_content(wrapper, false))) {
    return encoded_content(wrapper, true);
  }
  Ref<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(wrapper, out.p);
  return stream_bytes(out.p);
}

std::string decoded_text(GMimePart* part) {
  const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
  return normalize_newlines(to_utf8(decoded_content(part), charset ? charset : ""));
}

std::string object_bytes(GMimeObject* obj) {
  Ref<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(obj, nullptr, out.p);
  return stream_bytes(out.p);
}

}  // namespace mail::detail
