#pragma once
// RFC 2047 encoded words as real mailers write them, made safe for GMime's
// decoder. GMime 3.2 joins the payloads of adjacent base64 words of one
// charset before decoding them, so a word that ends in "=" padding stops the
// decoding there ("=?utf-8?b?w6k=?= =?utf-8?b?4oKs?=" reads "é"), and a word
// without its padding loses its last bytes ("aGVsbG8" reads "hel"). GMime's
// joining itself is right (mailers split multi-byte characters across words),
// so this only rewrites the framing and leaves the decoding to GMime.

#include <optional>
#include <string>
#include <string_view>

namespace mail {

// The header value with every run of adjacent base64 encoded words of one
// charset (separated only by white space, folding included) written as one
// word carrying the run's bytes, and every unpadded base64 word padded. No
// value when nothing needed that (the caller keeps the header as it is); words
// whose payload is not base64 at all are left as they are.
[[nodiscard]] std::optional<std::string> rejoin_base64_words(std::string_view value);

}  // namespace mail
