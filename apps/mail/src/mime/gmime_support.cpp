/*
 * Helpers around GMime: one-time start-up, C strings turned into sanitised UTF-8, newline
 * normalising, and the bytes of a part or object read back through a memory stream.
 */
#include "mime/gmime_support.h"

#include <mutex>

#include "mime/charset.h"
#include "record/text.h"

namespace mail::detail {

void ensure_gmime() {
  static std::once_flag once;
  // call_once runs g_mime_init only once, even when several threads call this at the same time.
  std::call_once(once, [] { g_mime_init(); });
}

std::string from_c(const char* s) {
  return s ? utf8_sanitize(s) : std::string();
}

// Each CR or CRLF becomes one LF, so a\r\nb\rc gives a\nb\nc; a lone LF stays as it is.
std::string normalize_newlines(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string stream_bytes(GMimeStream* stream) {
  GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  // No buffer, or an empty one, gives an empty string.
  if (arr == nullptr || arr->len == 0) return {};
  return std::string(reinterpret_cast<const char*>(arr->data), arr->len);
}

std::string decoded_content(GMimePart* part) {
  GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
  if (wrapper == nullptr) return {};
  Ref<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(wrapper, out.p);
  return stream_bytes(out.p);
}

std::string decoded_text(GMimePart* part) {
  const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
  // A part without a charset parameter passes an empty charset name to to_utf8.
  return normalize_newlines(to_utf8(decoded_content(part), charset ? charset : ""));
}

std::string object_bytes(GMimeObject* obj) {
  Ref<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(obj, nullptr, out.p);
  return stream_bytes(out.p);
}

}  // namespace mail::detail
