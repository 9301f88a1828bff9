/*
 * Decodes data: URLs into a media type and a byte string. read_data_url checks the scheme, splits
 * at the first comma, and reads the media type and the base64 flag from the semicolon-separated
 * header. It then percent-decodes the content and, when flagged, Base64-decodes the result,
 * bounding each stage by bytes.
 */
#include "zarn_web/data_url.h"

#include <algorithm>

#include "text_codec/ascii.h"
#include "text_codec/base64.h"

namespace zarn_web {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = text_codec::to_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Fails on an escape without two hex digits after it: for "%2" at the end, i + 2 < 2 is false, so
// hi and lo stay -1. "%4a" becomes the byte 4 * 16 + 10 = 74.
std::expected<std::string, std::string> percent_decode(std::string_view text,
                                                       std::size_t max_bytes) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      const bool complete = i + 2 < text.size();
      const int hi = complete ? hex_value(text[i + 1]) : -1;
      const int lo = complete ? hex_value(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) return std::unexpected("a percent escape is broken");
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (out.size() == max_bytes) return std::unexpected("the content is too large");
    out.push_back(c);
  }
  return out;
}

}  // namespace

bool has_scheme(std::string_view url, std::string_view scheme) {
  url = text_codec::trim(url);
  return url.size() > scheme.size() && url[scheme.size()] == ':' &&
         text_codec::iequals(url.substr(0, scheme.size()), scheme);
}

std::expected<DataUrl, std::string> read_data_url(std::string_view url, std::size_t max_bytes) {
  url = text_codec::trim(url);
  if (!has_scheme(url, "data")) return std::unexpected("not a data: URL");
  url.remove_prefix(5);
  const std::size_t comma = url.find(',');
  if (comma == std::string_view::npos) return std::unexpected("the data: URL has no comma");
  const std::string header = text_codec::to_lower(url.substr(0, comma));
  const std::string_view content = url.substr(comma + 1);

  bool base64 = false;
  std::string media_type;
  std::size_t start = 0;
  // Also runs once for an empty header or after a trailing ";", yielding an empty part; the first
  // part is the media type, so "data:;base64,..." leaves an empty type, replaced by text/plain
  // below.
  for (bool first = true; start <= header.size(); first = false) {
    const std::size_t end = std::min(header.find(';', start), header.size());
    const std::string_view part =
        text_codec::trim(std::string_view(header).substr(start, end - start));
    if (first) {
      media_type = part;
    } else if (part == "base64") {
      base64 = true;
    }
    start = end + 1;
  }
  if (media_type.empty()) media_type = "text/plain";

  // Base64 text is about 4/3 of the bytes it carries, so its percent-decoded form gets a looser
  // bound; the decoder itself is given max_bytes.
  auto bytes = percent_decode(content, base64 ? max_bytes * 2 + 16 : max_bytes);
  if (bytes && base64) bytes = text_codec::base64_decode_lenient(*bytes, max_bytes);
  if (!bytes) return std::unexpected(bytes.error());
  return DataUrl{std::move(media_type), std::move(*bytes)};
}

}  // namespace zarn_web
