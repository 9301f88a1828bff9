// The text side of search: folding text to comparable words, and the words
// and character trigrams an index keeps.
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "zarn_ui/search.h"

namespace zarn_ui {

namespace {

// Base letters of U+00C0–U+00FF and U+0100–U+017F, one character each; the
// digits stand for the letters that fold to two ("ae", "ij", …), a space for
// a sign that separates words (×, ÷).
constexpr std::string_view latin1_bases =
    "aaaaaa3ceeeeiiiidnooooo ouuuuy45aaaaaa3ceeeeiiiidnooooo ouuuuy4y";
constexpr std::string_view latin_a_bases =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii11jjkkkllllllllllnnnnnnnnnoooooo22rrrrrrsss"
    "sssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
static_assert(latin1_bases.size() == 0x40);
static_assert(latin_a_bases.size() == 0x80);

std::string_view expand_base(const char& c) {
  switch (c) {
    case '1':
      return "ij";
    case '2':
      return "oe";
    case '3':
      return "ae";
    case '4':
      return "th";
    case '5':
      return "ss";
    default:
      return std::string_view(&c, 1);
  }
}

// One code point from the front of `text`; an invalid sequence gives none and
// a length of one, so that a bad byte is skipped and never read past.
struct Decoded {
  char32_t cp = 0;
  std::size_t length = 1;
  bool valid = false;
};

Decoded decode_utf8(std::string_view text, std::size_t at) {
  const auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, minimum = 0x10000;
  } else {
    return {};
  }
  if (at + length > text.size()) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[at + i]);
    if ((b & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, length, true};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Marks that belong to the letter before them, and invisible joiners: they
// neither add to a word nor split it.
bool is_ignorable(char32_t cp) {
  return (cp >= 0x300 && cp <= 0x36F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200D) ||
         cp == 0x2060 || cp == 0xFEFF || (cp >= 0xFE00 && cp <= 0xFE0F);
}

// Punctuation, symbols, controls and spaces outside ASCII.
bool is_separator(char32_t cp) {
  return (cp >= 0x80 && cp <= 0xBF) || (cp >= 0x2000 && cp <= 0x2BFF) ||
         (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xE000 && cp <= 0xF8FF) ||
         (cp >= 0xFE10 && cp <= 0xFE6F) || (cp >= 0xFF00 && cp <= 0xFF0F) ||
         (cp >= 0xFF1A && cp <= 0xFF20) || (cp >= 0xFF3B && cp <= 0xFF40) ||
         (cp >= 0xFF5B && cp <= 0xFF65) || (cp >= 0x1F000 && cp <= 0x1FAFF) || cp == 0xFFFD;
}

// Lower case for the scripts mail is most often written in beyond Latin.
char32_t lower_other(char32_t cp) {
  if ((cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) || (cp >= 0x410 && cp <= 0x42F)) return cp + 0x20;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
  return cp;
}

class Folder {
 public:
  explicit Folder(std::size_t reserve) { out_.reserve(reserve); }

  void letters(std::string_view s) {
    if (gap_ && !out_.empty()) out_ += ' ';
    gap_ = false;
    out_ += s;
  }
  void letter(char32_t cp) {
    if (gap_ && !out_.empty()) out_ += ' ';
    gap_ = false;
    append_utf8(out_, cp);
  }
  void gap() { gap_ = true; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  bool gap_ = false;
};

// The byte offsets at which each character of `word` begins.
std::vector<std::size_t> char_starts(std::string_view word) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if ((static_cast<unsigned char>(word[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  return starts;
}

template <typename Fn>
void for_each_word(std::string_view text, Fn&& fn) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) fn(text.substr(at, end - at));
    at = end + 1;
  }
}

}  // namespace

std::string normalize_search_text(std::string_view text) {
  Folder out(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const Decoded d = decode_utf8(text, at);
    at += d.length;
    const char32_t cp = d.cp;
    if (!d.valid) {
      out.gap();
    } else if (cp < 0x80) {
      if (cp >= 'A' && cp <= 'Z') {
        out.letter(cp + ('a' - 'A'));
      } else if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')) {
        out.letter(cp);
      } else {
        out.gap();
      }
    } else if (is_ignorable(cp)) {
      continue;
    } else if (cp >= 0xC0 && cp <= 0x17F) {
      const char& base = cp < 0x100 ? latin1_bases[cp - 0xC0] : latin_a_bases[cp - 0x100];
      if (base == ' ') {
        out.gap();
      } else {
        out.letters(expand_base(base));
      }
    } else if (cp == 0x1E9E) {
      out.letters("ss");
    } else if (cp >= 0xFF10 && cp <= 0xFF19) {
      out.letter(cp - 0xFF10 + '0');
    } else if ((cp >= 0xFF21 && cp <= 0xFF3A) || (cp >= 0xFF41 && cp <= 0xFF5A)) {
      out.letter(((cp - 0xFF21) % 0x20) + 'a');
    } else if (is_separator(cp)) {
      out.gap();
    } else {
      out.letter(lower_other(cp));
    }
  }
  return out.take();
}

std::vector<std::string> index_tokens(std::string_view normalized) {
  std::vector<std::string> tokens;
  std::unordered_set<std::string_view> seen;
  for_each_word(normalized, [&](std::string_view word) {
    if (seen.insert(word).second) tokens.emplace_back(word);
  });
  return tokens;
}

std::vector<std::string> index_grams(std::string_view normalized) {
  std::vector<std::string> grams;
  std::unordered_set<std::string_view> seen;
  auto add = [&](std::string_view gram) {
    if (seen.insert(gram).second) grams.emplace_back(gram);
  };
  for_each_word(normalized, [&](std::string_view word) {
    const std::vector<std::size_t> starts = char_starts(word);
    if (starts.size() < 3) {
      add(word);
      return;
    }
    for (std::size_t i = 0; i + 2 < starts.size(); ++i) {
      const std::size_t end = i + 3 < starts.size() ? starts[i + 3] : word.size();
      add(word.substr(starts[i], end - starts[i]));
    }
  });
  return grams;
}

}  // namespace zarn_ui
