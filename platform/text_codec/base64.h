#pragma once
// Base64 (RFC 4648): the standard alphabet with padding, for SASL and MIME,
// and the URL alphabet without padding, for PKCE and state values. Decoding
// reads the standard alphabet, strictly or in the forgiving form data: URLs
// are read in.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace text_codec {

[[nodiscard]] std::string base64_encode(std::string_view bytes);
[[nodiscard]] std::string base64url_encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string base64url_encode(std::string_view bytes);

inline constexpr std::size_t no_byte_cap = std::numeric_limits<std::size_t>::max();

// Strict: whole groups of four characters, "=" only as the last one or two,
// no white space. Errors: "the Base64 content is broken", and "the content is
// too large" when it decodes to more than `max_bytes`.
[[nodiscard]] std::expected<std::string, std::string> base64_decode(
    std::string_view text, std::size_t max_bytes = no_byte_cap);

// Forgiving, as browsers read data: URLs: HTML white space (space, tab, LF,
// FF, CR) anywhere is skipped and padding is optional, but nothing may follow
// it. Same errors.
[[nodiscard]] std::expected<std::string, std::string> base64_decode_lenient(
    std::string_view text, std::size_t max_bytes = no_byte_cap);

}  // namespace text_codec
