/*
 * Derives 16-byte message ids by hashing a Message-ID, so the same id text always gives the same
 * Uuid. It falls back to a random version-4 id when there is nothing to hash. The account variant
 * hashes the lower-cased address and a line feed ahead of the id, so one Message-ID gives a
 * different Uuid for each account.
 */
#include "model/record/stable_id.h"

#include <cstdint>

#include "model/record/text.h"
#include "text_codec/ascii.h"

namespace mail {

namespace {
// 64-bit FNV-1a: XOR each byte in, then multiply by the FNV prime. The starting state is passed
// in, so hashing the prefix and then the text continues one stream.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t state) {
  for (unsigned char b : bytes) {
    state ^= b;
    state *= 0x100000001b3ull;
  }
  return state;
}
// Writes the most significant byte to out[0], so the bytes do not depend on the machine's byte
// order.
void put_be(std::uint8_t* out, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<std::uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

// The two seeds give two separate 64-bit halves. An empty prefix leaves a seed unchanged, so
// hashed_id({}, t) is plain FNV-1a of t under each seed. No version or variant bits are set; the
// 16 bytes are the two hashes as they are.
Uuid hashed_id(std::string_view prefix, std::string_view text) {
  Uuid id;
  put_be(id.bytes.data(), fnv1a(text, fnv1a(prefix, 0xcbf29ce484222325ull)));
  put_be(id.bytes.data() + 8, fnv1a(text, fnv1a(prefix, 0x0102030405060708ull)));
  return id;
}

// The Message-ID's text as both ids hash it; none when it is blank.
std::optional<std::string_view> id_text(std::optional<std::string_view> message_id) {
  if (!message_id) return std::nullopt;
  std::string_view text = trim_unicode(*message_id);
  if (text.empty()) return std::nullopt;
  while (!text.empty() && text.front() == '<') text.remove_prefix(1);
  while (!text.empty() && text.back() == '>') text.remove_suffix(1);
  return text;
}
}  // namespace

Uuid stable_message_id(std::optional<std::string_view> message_id) {
  const auto text = id_text(message_id);
  return text ? hashed_id({}, *text) : Uuid::random_v4();
}

Uuid account_message_id(std::string_view account_email,
                        std::optional<std::string_view> message_id) {
  const auto text = id_text(message_id);
  if (!text) return Uuid::random_v4();
  if (account_email.empty()) return hashed_id({}, *text);
  // The line feed ends the address inside the hashed stream, so the address and the id text are
  // fed through one continuous hash.
  return hashed_id(text_codec::to_lower(account_email) + "\n", *text);
}

}  // namespace mail
