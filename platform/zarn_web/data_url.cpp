#include "zarn_web/data_url.h"

#include <array>
#include <cstdint>

namespace zarn_web {

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

constexpr std::array<std::int8_t, 256> base64_values = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i)
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}();

// Standard alphabet; white space is skipped and padding is optional, as
// browsers read data: URLs.
std::expected<std::string, std::string> base64_decode(std::string_view text,
                                                      std::size_t max_bytes) {
  std::string out;
  out.reserve(std::min(text.size() / 4 * 3 + 3, max_bytes));
  std::uint32_t acc = 0;
  int bits = 0;
  bool padding = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    const int v = base64_values[static_cast<unsigned char>(c)];
    if (v < 0 || padding) return std::unexpected("the Base64 content is broken");
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      if (out.size() == max_bytes) return std::unexpected("the content is too large");
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  if (bits >= 6) return std::unexpected("the Base64 content is broken");
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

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
  url = trimmed(url);
  if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (lower(url[i]) != scheme[i]) return false;
  }
  return true;
}

std::expected<DataUrl, std::string> read_data_url(std::string_view url, std::size_t max_bytes) {
  url = trimmed(url);
  if (!has_scheme(url, "data")) return std::unexpected("not a data: URL");
  url.remove_prefix(5);
  const std::size_t comma = url.find(',');
  if (comma == std::string_view::npos) return std::unexpected("the data: URL has no comma");
  const std::string header = lowered(url.substr(0, comma));
  const std::string_view content = url.substr(comma + 1);

  bool base64 = false;
  std::string media_type;
  std::size_t start = 0;
  for (bool first = true; start <= header.size(); first = false) {
    const std::size_t end = std::min(header.find(';', start), header.size());
    const std::string_view part = trimmed(std::string_view(header).substr(start, end - start));
    if (first) {
      media_type = part;
    } else if (part == "base64") {
      base64 = true;
    }
    start = end + 1;
  }
  if (media_type.empty()) media_type = "text/plain";

  auto bytes = percent_decode(content, base64 ? max_bytes * 2 + 16 : max_bytes);
  if (bytes && base64) bytes = base64_decode(*bytes, max_bytes);
  if (!bytes) return std::unexpected(bytes.error());
  return DataUrl{std::move(media_type), std::move(*bytes)};
}

}  // namespace zarn_web
