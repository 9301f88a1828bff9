/*
 * Encodes bytes with either Base64 alphabet, three bytes to four characters. Decodes the standard
 * alphabet through a byte-to-value table, with strict and lenient modes sharing one loop.
 */
#include "text_codec/base64.h"

#include <algorithm>
#include <array>

#include "text_codec/ascii.h"

namespace text_codec {
namespace {

constexpr std::string_view standard_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(const unsigned char* data, std::size_t size, std::string_view alphabet,
                   bool pad) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t v =
        (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  // A tail of one byte yields two characters and of two bytes three, then padding if asked: the
  // single byte 0x4D gives indices 19 and 16, "TQ==".
  const std::size_t rest = size - i;
  if (rest == 0) return out;
  std::uint32_t v = std::uint32_t{data[i]} << 16;
  if (rest == 2) v |= std::uint32_t{data[i + 1]} << 8;
  out += alphabet[(v >> 18) & 63];
  out += alphabet[(v >> 12) & 63];
  if (rest == 2) out += alphabet[(v >> 6) & 63];
  if (pad) out.append(rest == 1 ? "==" : "=");
  return out;
}

// Each byte's position in the standard alphabet, or -1 for bytes outside it, built at compile
// time.
constexpr std::array<std::int8_t, 256> standard_values = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  for (std::size_t i = 0; i < standard_alphabet.size(); ++i)
    t[static_cast<unsigned char>(standard_alphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}();

constexpr std::string_view broken = "the Base64 content is broken";

std::expected<std::string, std::string> decode(std::string_view text, std::size_t max_bytes,
                                               bool lenient) {
  std::string out;
  // Capped at max_bytes, so a huge input with a small limit does not reserve its full size.
  out.reserve(std::min(text.size() / 4 * 3 + 3, max_bytes));
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (const char c : text) {
    if (lenient && is_html_space(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = standard_values[static_cast<unsigned char>(c)];
    // A '=' followed by any alphabet character fails here, in both modes.
    if (v < 0 || padding > 0) return std::unexpected(std::string(broken));
    // Only the low bits + 8 bits of acc are read, so bits shifted past 32 are lost harmlessly.
    // Example "TWE=": T and W give 12 bits and the byte 77, E brings 10 bits and the byte 97, and
    // two bits stay.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      if (out.size() == max_bytes) return std::unexpected("the content is too large");
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  // Six bits left over are a character that makes no byte.
  if (bits >= 6) return std::unexpected(std::string(broken));
  // Only strict mode checks the length and the padding count; lenient input ending mid-group is
  // accepted if no whole character is left over.
  if (!lenient && (text.size() % 4 != 0 || padding > 2))
    return std::unexpected(std::string(broken));
  return out;
}

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text,
                                                      std::size_t max_bytes) {
  return decode(text, max_bytes, false);
}

std::expected<std::string, std::string> base64_decode_lenient(std::string_view text,
                                                              std::size_t max_bytes) {
  return decode(text, max_bytes, true);
}

std::string base64_encode(std::string_view bytes) {
  return encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                standard_alphabet, true);
}

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  return encode(bytes.data(), bytes.size(), url_alphabet, false);
}

std::string base64url_encode(std::string_view bytes) {
  return encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), url_alphabet,
                false);
}

}  // namespace text_codec
