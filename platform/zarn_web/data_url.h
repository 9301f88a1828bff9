#pragma once
// data: URLs (RFC 2397): the media type and the bytes they carry.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace zarn_web {

struct DataUrl {
  std::string media_type;  // lower case, parameters dropped; "text/plain" when absent
  std::string bytes;
};

// Reads a data: URL; an error for another scheme, a missing comma, broken
// Base64 or percent escapes, or content larger than `max_bytes`.
std::expected<DataUrl, std::string> read_data_url(std::string_view url, std::size_t max_bytes);

// Whether `url` starts with `scheme` followed by ":" (ASCII case ignored).
bool has_scheme(std::string_view url, std::string_view scheme);

}  // namespace zarn_web
