#pragma once
// Writing Unicode scalar values as UTF-8. Reading UTF-8 back is left to each
// user, as they count broken input differently: the mail record one U+FFFD per
// byte, the toolkit's text one per sequence, form decoding one per maximal
// invalid prefix (utf8_lossy in form.h).

#include <string>

namespace text_codec {

// Appends `cp` in one to four bytes; a surrogate or a value past U+10FFFF is
// written as U+FFFD.
void utf8_append(std::string& out, char32_t cp);

}  // namespace text_codec
