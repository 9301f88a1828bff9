#pragma once
// Writing Unicode scalar values as UTF-8, and which of them are controls. Reading UTF-8 back is
// left to each user, as they count broken input differently: the mail record one U+FFFD per byte,
// the toolkit's text one per sequence, form decoding one per maximal invalid prefix (utf8_lossy in
// form.h).

#include <string>

namespace text_codec {

// C0 controls (U+0000–U+001F), DEL and the C1 controls (U+0080–U+009F).
[[nodiscard]] constexpr bool is_control_code_point(char32_t cp) {
  return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
}

// Appends `cp` in one to four bytes; a surrogate or a value past U+10FFFF is
// written as U+FFFD.
void utf8_append(std::string& out, char32_t cp);

}  // namespace text_codec
